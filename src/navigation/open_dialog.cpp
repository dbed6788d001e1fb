/*
 * Runs the Open dialog, whose one instance is kept between uses and also serves as the position
 * for next and previous file browsing. A change of directory flows from the directory list to the
 * file list, the label, the drive box and the shared start directory; a change of type sets the
 * file list's pattern. Accepting leaves the full path in PendingFile and sets a flag that
 * showOpenDialog returns. The lists fetch their names through the matching and sorting functions
 * here, so the filter rules hold wherever the lists are read.
 */
#include "navigation/open_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>
#include <vector>

#include "imaging/error.h"
#include "navigation/browsing.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"
#include "viewer/image_windows.h"

using platform::tryStep;
using shell::appState;

namespace navigation {

// typeChosen works by position: entry 0 uses kGraphicsPattern, entry kCustomEntry asks the user,
// and the others have their pattern cut out of the brackets. Moving an entry means checking those
// indexes and the start type in load().
const QStringList kTypeEntries = {
    QStringLiteral("All Graphics Files"),
    QStringLiteral("All Files(*.*)"),
    QStringLiteral("Custom Pattern"),
    QStringLiteral("TIFF(*.tif)"),
    QStringLiteral("GIF(*.gif)"),
    QStringLiteral("JPEG(*.jpg)"),
    QStringLiteral("Bitmap(*.bmp)"),
    QStringLiteral("PCX(*.pcx)"),
    QStringLiteral("DCX(*.dcx)"),
    QStringLiteral("Metafiles(*.wmf)"),
    QStringLiteral("Encapsulated PS(*.eps)"),
    QStringLiteral("PDF(*.pdf)"),
};
// The dialog's own text, blank after the jpg pattern included; PDF files have
// their own type entry.
const QString kGraphicsPattern = QStringLiteral("*.tif;*.gif;*.jpg ;*.bmp;*.pcx;*.dcx;*.wmf;*.eps");

namespace {

constexpr int kCustomEntry = 2;

// Wildcard match without regard to case; '*' any run, '?' one character.
bool globMatch(QStringView name, QStringView glob)
{
    // starG is the place of the last '*' met and starN the name position from which the text after
    // it is being tried; -1 means no star so far.
    qsizetype n = 0, g = 0, starG = -1, starN = 0;
    while (n < name.size()) {
        if (g < glob.size() && glob[g] == u'*') {
            starG = g++;
            starN = n;
        } else if (g < glob.size() && (glob[g] == u'?' || glob[g].toCaseFolded() == name[n].toCaseFolded())) {
            ++g;
            ++n;
        } else if (starG >= 0) {
            // Mismatch after a star: let the star take one more character and try again. For
            // "a.b.tif" against "*.tif" the star first takes "a", fails on 'b' against 't', and
            // grows until it holds "a.b". Going back to the last star is enough; earlier ones need
            // no second try.
            g = starG + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    while (g < glob.size() && glob[g] == u'*')
        ++g;
    return g == glob.size();
}

bool lessByName(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // Names that differ only in case are ordered by a case-sensitive comparison, so their order
    // does not depend on how the directory returned them.
    return c != 0 ? c < 0 : a < b;
}

} // namespace

bool matchesPattern(const QString &name, const QString &patternList)
{
    // A blank list takes every name. A list of separators alone, such as ";", is not blank and
    // takes none, since its empty pieces are skipped.
    if (shell::trimBlanks(patternList).isEmpty())
        return true;
    for (QStringView piece : QStringView(patternList).split(u';')) {
        const QString p = shell::trimBlanks(piece);
        if (p.isEmpty())
            continue;
        if (globMatch(name, p))
            return true;
        // As on the systems these patterns come from, "x.*" also takes a
        // name without an extension.
        if (p.endsWith(QLatin1String(".*")) && globMatch(name, QStringView(p).chopped(2)))
            return true;
    }
    return false;
}

QStringList listMatchingFiles(const QString &directory, const QString &patternList)
{
    QDir dir(directory);
    // Hidden files are left out, as QDir lists them only when asked. The pattern is applied
    // afterwards by matchesPattern, which QDir's own name filters would not replace: it trims
    // blanks around a piece and has the ".*" rule.
    const QStringList all = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList names;
    names.reserve(all.size());
    for (const QString &n : all)
        if (matchesPattern(n, patternList))
            names.push_back(n);
    std::sort(names.begin(), names.end(), lessByName);
    return names;
}

QString joinPath(const QString &directory, const QString &name)
{
    // The root already ends in a separator, so "/" and "a.tif" give "/a.tif" and not "//a.tif".
    const QChar sep = QDir::separator();
    return directory.endsWith(sep) ? directory + name : directory + sep + name;
}

// ------------------------------------------------------------ the lists

namespace {

// The check both lists are built with; it reports a bad path by throwing, so setPath calls on
// paths from settings or the user are wrapped in tryStep. A link to a directory passes.
void checkDirectoryExists(const QString &directory)
{
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        throw imaging::Error("path not found: " + directory.toStdString());
}

QStringList sortedSubdirectories(const QString &directory)
{
    QStringList subs = QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(subs.begin(), subs.end(), lessByName);
    return subs;
}

} // namespace

OpenFileList::OpenFileList(QWidget *parent)
    : platform::FileListControl({.names = listMatchingFiles, .check = checkDirectoryExists}, parent)
{}

OpenDirList::OpenDirList(QWidget *parent)
    : platform::DirListControl({.names = sortedSubdirectories, .check = checkDirectoryExists}, parent)
{}

// ------------------------------------------------------------ the dialog

OpenDialog::OpenDialog(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::named;
    platform::setUpDialog(this, "Openfile", "Open");
    setModal(true);

    fileNameEdit = named<QLineEdit>(this, "Filebox");
    fileNameEdit->setAccessibleName(QStringLiteral("File name"));
    fileList = named<OpenFileList>(this, "File1");
    typeCombo = named<QComboBox>(this, "Typebox");
    typeCombo->setEditable(false);
    dirList = named<OpenDirList>(this, "Dir1");
    dirLabel = named<QLabel>(this, "Dirlabel", "Dir");
    driveCombo = named<QComboBox>(this, "Drive1");
    buttons[0] = named<QPushButton>(this, "Thebutton(0)", "OK");
    buttons[0]->setDefault(true);
    buttons[1] = named<QPushButton>(this, "Thebutton(1)", "Cancel");

    // Two columns, each a list with a caption and a box above and below it;
    // the buttons stand beside them.
    auto *grid = new QGridLayout(this);
    const auto label = [this](const char *text) { return new QLabel(QString::fromLatin1(text), this); };
    const std::vector<std::vector<QWidget *>> columns = {
        {label("File Name:"), fileNameEdit, fileList, label("List Files of Types:"), typeCombo},
        {label("Directories:"), dirLabel, dirList, label("Drives:"), driveCombo},
        {buttons[0], buttons[1]},
    };
    for (int c = 0; c < int(columns.size()); ++c)
        for (int r = 0; r < int(columns[c].size()); ++r)
            grid->addWidget(columns[c][r], r, c);
    fileList->setMinimumSize(200, 220);
    dirList->setMinimumSize(200, 220);
    dirLabel->setMinimumWidth(200);
    dirLabel->setMaximumWidth(260);

    connect(buttons[0], &QPushButton::clicked, this, [this] { ok(); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { cancel(); });
    connect(fileList, &OpenFileList::entryClicked, this, [this](int i) { fileNameEdit->setText(fileList->entry(i)); });
    connect(fileList, &QListWidget::itemActivated, this, [this] { ok(); });
    // activated reports the user's choice and not setCurrentIndex. That lets directoryChanged move
    // the drive box without chooseDrive sending the directory list back to the drive's root.
    connect(typeCombo, &QComboBox::activated, this, [this](int i) { typeChosen(i); });
    connect(dirList, &OpenDirList::pathChanged, this, [this] { directoryChanged(); });
    connect(dirList, &OpenDirList::entryClicked, this, [this] { directoryClicked(); });
    connect(driveCombo, &QComboBox::activated, this,
            [this](int i) { chooseDrive(driveCombo->itemData(i).toString()); });

    // Comes last: it fills the widgets made above, and the connections must stand before the start
    // directory is set so that directoryChanged hears of it.
    load();
}

void OpenDialog::load()
{
    // Every step goes on when an earlier one failed.
    tryStep([&] {
        setFixedSize(sizeHint());
        const platform::ScreenMetrics m = platform::screenMetrics();
        const int sw = platform::twipsToPixelsX(m.widthTwips), sh = platform::twipsToPixelsY(m.heightTwips);
        // Centring needs the final width and height, hence after setFixedSize. A dialog larger
        // than the screen is held at 0, keeping its top left corner in view.
        move(std::max(0, (sw - width()) / 2), std::max(0, (sh - height()) / 2));
    });
    tryStep([&] {
        typeCombo->addItems(kTypeEntries);
        chooseType(1);
    });
    tryStep([&] { fillDrives(); });
    tryStep([&] {
        auto &s = appState();
        QString start = shell::readInitDirSetting(s);
        // A NUL at the end would count as part of the QString and spoil the path, so one is cut
        // off.
        if (start.endsWith(QChar(0)))
            start.chop(1);
        s.scratch.InitialDirectory = start;
        dirLabel->setText(start);
        dirList->setPath(start);
    });
}

void OpenDialog::fillDrives()
{
    driveCombo->clear();
    QStringList roots{QDir::rootPath()};
    for (const QString &r : platform::mountedVolumeRoots()) {
        // Kernel and runtime file systems are no places for documents.
        if (r.startsWith(QLatin1String("/proc")) || r.startsWith(QLatin1String("/sys"))
            || r.startsWith(QLatin1String("/dev")) || r.startsWith(QLatin1String("/run")))
            continue;
        if (!roots.contains(r))
            roots.push_back(r);
    }
    // The root was put in first and stays on top; only the volumes after it are sorted.
    std::sort(roots.begin() + 1, roots.end(), lessByName);
    for (const QString &r : roots)
        driveCombo->addItem(r, r);
}

void OpenDialog::chooseType(int index)
{
    typeCombo->setCurrentIndex(index);
    // Setting the index in code does not emit activated, so the choice is carried out by hand.
    typeChosen(index);
}

void OpenDialog::typeChosen(int index)
{
    if (index < 0 || index >= kTypeEntries.size())
        return;
    if (index == kCustomEntry) {
        const std::optional<QString> answer = platform::dialogs().input(
            QStringLiteral("Please enter the pattern, e.g. ABC*.tif or ABC"), QString(), QString());
        QString p = shell::trimBlanks(answer.value_or(QString()));
        // "ABC" becomes "ABC*.*", which takes "abc1.tif" and, by the ".*" rule, "ABC1" as well.
        // Cancelling or a blank answer leaves the pattern empty, which means all files.
        if (!p.isEmpty() && !p.contains(u'.'))
            p += QStringLiteral("*.*");
        fileList->setPattern(p);
        fileNameEdit->clear();
    } else {
        QString p;
        if (index == 0) {
            p = kGraphicsPattern;
        } else {
            const QString &text = kTypeEntries[index];
            const qsizetype open = text.indexOf(u'(');
            // Five characters hold a three-letter pattern: "TIFF(*.tif)" gives "*.tif". "All
            // Files(*.*)" gives "*.*)", whose bracket is removed below.
            p = open < 0 ? QString() : text.mid(open + 1, 5);
        }
        if (p.endsWith(u')'))
            p.chop(1);
        fileList->setPattern(p);
        fileNameEdit->setText(p);
    }
    fileList->refresh();
}

void OpenDialog::chooseDrive(const QString &root)
{
    tryStep([&] {
        dirList->setPath(root);
        dirList->refresh();
    });
}

void OpenDialog::directoryChanged()
{
    showDirectoryFiles();
    dirLabel->setText(dirList->path());
    appState().scratch.InitialDirectory = dirList->path();
    // The root of the volume that holds the directory, so a folder deep inside a mounted disk
    // still selects that disk. A volume not offered in the box leaves the box as it was.
    const QString root = QStorageInfo(dirList->path()).rootPath();
    const int at = driveCombo->findData(root);
    if (at >= 0)
        driveCombo->setCurrentIndex(at);
}

void OpenDialog::showDirectoryFiles()
{
    // A new directory is read by setPath; the same one is read again.
    if (fileList->path() != dirList->path())
        tryStep([&] { fileList->setPath(dirList->path()); });
    else
        fileList->refresh();
}

void OpenDialog::rereadFiles()
{
    const int i = fileList->listIndex();
    // Remembered by name, not index: a new "a1.tif" between "a.tif" and "b.tif" would move "b.tif"
    // from 1 to 2. A file that has gone is not selected again.
    const QString selected = i >= 0 ? fileList->entry(i) : QString();
    fileList->refresh();
    if (selected.isEmpty())
        return;
    // Selecting it again is not a click: the file name box keeps what it holds.
    const QSignalBlocker quiet(fileList);
    const QList<QListWidgetItem *> same = fileList->findItems(selected, Qt::MatchExactly);
    if (!same.isEmpty())
        fileList->setCurrentItem(same.front());
}

void OpenDialog::directoryClicked()
{
    showDirectoryFiles();
    dirLabel->setText(dirList->path());
}

QString OpenDialog::chosenPath() const
{
    // The name is read from the box, not from the selected entry, so browse() depends on the box
    // following the entry it selects.
    return joinPath(dirList->path(), fileNameEdit->text());
}

void OpenDialog::ok()
{
    // A path typed into File Name: a folder is shown, a file is opened, as
    // in any file dialog. A bare name still needs its entry selected.
    const QString typed = shell::trimBlanks(fileNameEdit->text());
    const bool isPath = typed.contains(QDir::separator());
    if (!typed.isEmpty() && !typed.contains(u'*') && !typed.contains(u'?')) {
        // A relative name counts from the directory shown, not the working directory: with
        // "/scans/old" shown, "../a.tif" becomes "/scans/a.tif".
        const QString target = QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : joinPath(dirList->path(), typed));
        const QFileInfo info(target);
        if (info.isDir()) {
            // The dialog stays open either way; if the folder cannot be shown, the typed text
            // remains for correction.
            if (tryStep([&] { dirList->setPath(target); }))
                fileNameEdit->setText(fileList->pattern());
            return;
        }
        if (isPath && info.isFile()) {
            // Moves the lists to the file so that browsing goes on from there. The box is filled
            // afterwards, because selecting an entry may change it, and PendingFile takes the
            // target itself, so a file the filter hides still opens.
            LocateInOpenLists(target);
            fileNameEdit->setText(info.fileName());
            appState().scratch.PendingFile = target;
            chosen_ = true;
            hide();
            return;
        }
    }
    // A path that gets here named neither a folder nor a file, so an entry still selected in the
    // list must not be opened in its place.
    if (fileList->listIndex() == -1 || isPath) {
        const QString text = fileNameEdit->text();
        if (text.startsWith(QLatin1String("*."))) {
            fileList->setPattern(text);
            fileList->refresh();
        } else {
            platform::dialogs().message(QStringLiteral("Please select a file."), platform::kProgramTitle,
                                        platform::Icon::Exclamation, platform::Buttons::Ok);
        }
        return;
    }
    appState().scratch.PendingFile = chosenPath();
    chosen_ = true;
    hide();
}

// ------------------------------------------------------------ the one dialog

namespace {
// Becomes null when the parent window deletes the dialog, so the next openDialog() builds a new
// one instead of using a dead pointer.
QPointer<OpenDialog> g_dialog;
}

OpenDialog &openDialog()
{
    if (!g_dialog) {
        // Parented to the master window, so it goes when the master goes;
        // without one it lives until the application quits.
        MasterWindow *host = viewer::imageWindowHost();
        g_dialog = new OpenDialog(host);
        if (!host && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, g_dialog.data(),
                             &QObject::deleteLater);
    }
    return *g_dialog;
}

bool openDialogExists()
{
    return !g_dialog.isNull();
}

bool showOpenDialog()
{
    // The dialog is kept between uses; a scanner may have added files
    // meanwhile. A new dialog has just read them.
    const bool kept = openDialogExists();
    OpenDialog &d = openDialog();
    // Cleared before each use; a kept dialog would otherwise repeat its last acceptance when
    // closed without a choice.
    d.chosen_ = false;
    if (kept)
        d.rereadFiles();
    d.exec();
    return d.chosen_;
}

void clearOpenDialogSelection()
{
    // With no entry selected, browse() finds its place again from the file the active window
    // shows. A dialog not yet made is not created for this.
    if (g_dialog)
        g_dialog->fileList->setListIndex(-1);
}

} // namespace navigation
