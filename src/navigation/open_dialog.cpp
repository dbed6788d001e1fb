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

const QStringList kTypeEntries = {
    QStringLiteral("All Graphics Files"),   QStringLiteral("All Files(*.*)"),
    QStringLiteral("Custom Pattern"),       QStringLiteral("TIFF(*.tif)"),
    QStringLiteral("GIF(*.gif)"),           QStringLiteral("JPEG(*.jpg)"),
    QStringLiteral("Bitmap(*.bmp)"),        QStringLiteral("PCX(*.pcx)"),
    QStringLiteral("DCX(*.dcx)"),           QStringLiteral("Metafiles(*.wmf)"),
    QStringLiteral("Encapsulated PS(*.eps)"), QStringLiteral("PDF(*.pdf)"),
};
// The dialog's own text, blank after the jpg pattern included; PDF files have
// their own type entry.
const QString kGraphicsPattern = QStringLiteral("*.tif;*.gif;*.jpg ;*.bmp;*.pcx;*.dcx;*.wmf;*.eps");

namespace {

constexpr int kCustomEntry = 2;

// Wildcard match without regard to case; '*' any run, '?' one character.
bool globMatch(QStringView name, QStringView glob)
{
    qsizetype n = 0, g = 0, starG = -1, starN = 0;
    while (n < name.size()) {
        if (g < glob.size() && glob[g] == u'*') {
            starG = g++;
            starN = n;
        } else if (g < glob.size()
                   && (glob[g] == u'?' || glob[g].toCaseFolded() == name[n].toCaseFolded())) {
            ++g;
            ++n;
        } else if (starG >= 0) {
            g = starG + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == u'*')
        ++g;
    return g == glob.size();
}

bool lessByName(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

bool matchesPattern(const QString &name, const QString &patternList)
{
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
    const QChar sep = QDir::separator();
    return directory.endsWith(sep) ? directory + name : directory + sep + name;
}

// ------------------------------------------------------------ the lists

namespace {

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

FileList::FileList(QWidget *parent)
    : platform::FileListControl({.names = listMatchingFiles, .check = checkDirectoryExists}, parent)
{
}

DirList::DirList(QWidget *parent)
    : platform::DirListControl({.names = sortedSubdirectories, .check = checkDirectoryExists}, parent)
{
}

// ------------------------------------------------------------ the dialog

Openfile::Openfile(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::named;
    platform::setUpDialog(this, "Openfile", "Open");
    setModal(true);

    Filebox = named<QLineEdit>(this, "Filebox");
    Filebox->setAccessibleName(QStringLiteral("File name"));
    File1 = named<FileList>(this, "File1");
    Typebox = named<QComboBox>(this, "Typebox");
    Typebox->setEditable(false);
    Dir1 = named<DirList>(this, "Dir1");
    Dirlabel = named<QLabel>(this, "Dirlabel", "Dir");
    Drive1 = named<QComboBox>(this, "Drive1");
    Thebutton[0] = named<QPushButton>(this, "Thebutton(0)", "OK");
    Thebutton[0]->setDefault(true);
    Thebutton[1] = named<QPushButton>(this, "Thebutton(1)", "Cancel");

    // Two columns, each a list with a caption and a box above and below it;
    // the buttons stand beside them.
    auto *grid = new QGridLayout(this);
    const auto label = [this](const char *text) { return new QLabel(QString::fromLatin1(text), this); };
    const std::vector<std::vector<QWidget *>> columns = {
        {label("File Name:"), Filebox, File1, label("List Files of Types:"), Typebox},
        {label("Directories:"), Dirlabel, Dir1, label("Drives:"), Drive1},
        {Thebutton[0], Thebutton[1]},
    };
    for (int c = 0; c < int(columns.size()); ++c)
        for (int r = 0; r < int(columns[c].size()); ++r)
            grid->addWidget(columns[c][r], r, c);
    File1->setMinimumSize(200, 220);
    Dir1->setMinimumSize(200, 220);
    Dirlabel->setMinimumWidth(200);
    Dirlabel->setMaximumWidth(260);

    connect(Thebutton[0], &QPushButton::clicked, this, [this] { ok(); });
    connect(Thebutton[1], &QPushButton::clicked, this, [this] { cancel(); });
    connect(File1, &FileList::entryClicked, this, [this](int i) { Filebox->setText(File1->entry(i)); });
    connect(File1, &QListWidget::itemActivated, this, [this] { ok(); });
    connect(Typebox, &QComboBox::activated, this, [this](int i) { typeChosen(i); });
    connect(Dir1, &DirList::pathChanged, this, [this] { directoryChanged(); });
    connect(Dir1, &DirList::entryClicked, this, [this] { directoryClicked(); });
    connect(Drive1, &QComboBox::activated, this, [this](int i) { chooseDrive(Drive1->itemData(i).toString()); });

    load();
}

void Openfile::load()
{
    // Every step goes on when an earlier one failed.
    tryStep([&] {
        setFixedSize(sizeHint());
        const platform::ScreenMetrics m = platform::screenMetrics();
        const int sw = platform::twipsToPixelsX(m.widthTwips), sh = platform::twipsToPixelsY(m.heightTwips);
        move(std::max(0, (sw - width()) / 2), std::max(0, (sh - height()) / 2));
    });
    tryStep([&] {
        Typebox->addItems(kTypeEntries);
        chooseType(1);
    });
    tryStep([&] { fillDrives(); });
    tryStep([&] {
        auto &s = appState();
        QString start = shell::readInitDirSetting(s);
        if (start.endsWith(QChar(0)))
            start.chop(1);
        s.InitialDirectory = start;
        Dirlabel->setText(start);
        Dir1->setPath(start);
    });
}

void Openfile::fillDrives()
{
    Drive1->clear();
    QStringList roots{QDir::rootPath()};
    for (const QString &r : platform::mountedVolumeRoots()) {
        // Kernel and runtime file systems are no places for documents.
        if (r.startsWith(QLatin1String("/proc")) || r.startsWith(QLatin1String("/sys"))
            || r.startsWith(QLatin1String("/dev")) || r.startsWith(QLatin1String("/run")))
            continue;
        if (!roots.contains(r))
            roots.push_back(r);
    }
    std::sort(roots.begin() + 1, roots.end(), lessByName);
    for (const QString &r : roots)
        Drive1->addItem(r, r);
}

void Openfile::chooseType(int index)
{
    Typebox->setCurrentIndex(index);
    typeChosen(index);
}

void Openfile::typeChosen(int index)
{
    if (index < 0 || index >= kTypeEntries.size())
        return;
    if (index == kCustomEntry) {
        const std::optional<QString> answer =
            platform::dialogs().input(QStringLiteral("Please enter the pattern, e.g. ABC*.tif or ABC"), QString(),
                                      QString());
        QString p = shell::trimBlanks(answer.value_or(QString()));
        if (!p.isEmpty() && !p.contains(u'.'))
            p += QStringLiteral("*.*");
        File1->setPattern(p);
        Filebox->clear();
    } else {
        QString p;
        if (index == 0) {
            p = kGraphicsPattern;
        } else {
            const QString &text = kTypeEntries[index];
            const qsizetype open = text.indexOf(u'(');
            p = open < 0 ? QString() : text.mid(open + 1, 5);
        }
        if (p.endsWith(u')'))
            p.chop(1);
        File1->setPattern(p);
        Filebox->setText(p);
    }
    File1->refresh();
}

void Openfile::chooseDrive(const QString &root)
{
    tryStep([&] {
        Dir1->setPath(root);
        Dir1->refresh();
    });
}

void Openfile::directoryChanged()
{
    showDirectoryFiles();
    Dirlabel->setText(Dir1->path());
    appState().InitialDirectory = Dir1->path();
    const QString root = QStorageInfo(Dir1->path()).rootPath();
    const int at = Drive1->findData(root);
    if (at >= 0)
        Drive1->setCurrentIndex(at);
}

void Openfile::showDirectoryFiles()
{
    // A new directory is read by setPath; the same one is read again.
    if (File1->path() != Dir1->path())
        tryStep([&] { File1->setPath(Dir1->path()); });
    else
        File1->refresh();
}

void Openfile::directoryClicked()
{
    showDirectoryFiles();
    Dirlabel->setText(Dir1->path());
}

QString Openfile::chosenPath() const
{
    return joinPath(Dir1->path(), Filebox->text());
}

void Openfile::ok()
{
    // A path typed into File Name: a folder is shown, a file is opened, as
    // in any file dialog. A bare name still needs its entry selected.
    const QString typed = shell::trimBlanks(Filebox->text());
    const bool isPath = typed.contains(QDir::separator());
    if (!typed.isEmpty() && !typed.contains(u'*') && !typed.contains(u'?')) {
        const QString target = QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : joinPath(Dir1->path(), typed));
        const QFileInfo info(target);
        if (info.isDir()) {
            if (tryStep([&] { Dir1->setPath(target); }))
                Filebox->setText(File1->pattern());
            return;
        }
        if (isPath && info.isFile()) {
            LocateInOpenLists(target);
            Filebox->setText(info.fileName());
            appState().PendingFile = target;
            chosen_ = true;
            hide();
            return;
        }
    }
    if (File1->listIndex() == -1 || isPath) {
        const QString text = Filebox->text();
        if (text.startsWith(QLatin1String("*."))) {
            File1->setPattern(text);
            File1->refresh();
        } else {
            platform::dialogs().message(QStringLiteral("Please select a file."), platform::kProgramTitle,
                                        platform::Icon::Exclamation, platform::Buttons::Ok);
        }
        return;
    }
    appState().PendingFile = chosenPath();
    chosen_ = true;
    hide();
}

// ------------------------------------------------------------ the one dialog

namespace {
QPointer<Openfile> g_dialog;
}

Openfile &OpenDialog()
{
    if (!g_dialog) {
        // Parented to the master window, so it goes when the master goes;
        // without one it lives until the application quits.
        MDIForm1 *host = ImageWindowHost();
        g_dialog = new Openfile(host);
        if (!host && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, g_dialog.data(),
                             &QObject::deleteLater);
    }
    return *g_dialog;
}

bool OpenDialogExists() { return !g_dialog.isNull(); }

bool ShowOpenDialog()
{
    Openfile &d = OpenDialog();
    d.chosen_ = false;
    d.exec();
    return d.chosen_;
}

void ClearOpenDialogSelection()
{
    if (g_dialog)
        g_dialog->File1->setListIndex(-1);
}

} // namespace navigation
