#include "output/save_as.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QFileInfo>

#include <algorithm>

#include "imaging/document.h"
#include "imaging/error.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

using platform::runOrReport;
using platform::tryStep;
using shell::trimBlanks;

namespace output {

// The types the writers can produce, in the order of the type list. A row
// here is all a new writable type needs.
const std::vector<SaveType> kSaveTypeTable = {
    {"*.bmp", "bmp", false}, {"*.gif", "gif", false}, {"*.jpg", "jpg", false},
    {"*.tif", "tif", true},  {"*.pcx", "pcx", false}, {"*.dcx", "dcx", true},
    {"*.pdf", "pdf", true},
};

namespace {

QStringList typePatterns()
{
    QStringList list;
    for (const SaveType &t : kSaveTypeTable)
        list << QString::fromLatin1(t.pattern);
    return list << QStringLiteral("*.*");
}

QStringList typeExtensions()
{
    QStringList list;
    for (const SaveType &t : kSaveTypeTable)
        list << QString::fromLatin1(t.extension);
    return list;
}

} // namespace

const QStringList kSaveTypes = typePatterns();
const QStringList kStandardWriteExtensions = typeExtensions();

namespace {

constexpr int kLabelHeight = 240; // twips

const QChar kSep = QLatin1Char('/');

// Where the file name starts: dots and blanks of the directories before it
// are no part of the name's extension.
qsizetype fileNameStart(const QString &name) { return name.lastIndexOf(kSep) + 1; }

qsizetype firstDotOfFileName(const QString &name) { return name.indexOf(QLatin1Char('.'), fileNameStart(name)); }

bool isNumeric(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^ *[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)? *$"));
    return re.match(text).hasMatch();
}

bool isListedTiffExtension(const QString &ext, const shell::AppState &s)
{
    const int last = std::min<int>(s.ExtensionCount, int(s.ExtensionList.size()) - 1);
    for (int i = 0; i <= last; ++i)
        if (s.ExtensionList[std::size_t(i)] == ext)
            return true;
    return false;
}

void exclaim(const QString &text)
{
    platform::dialogs().message(text, platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

QPointer<Saveasform> g_dialog;

bool isShownFile(const ImagingControl *v, const QString &path)
{
    const QString shown = v->ImageFile();
    if (shown.isEmpty())
        return false;
    const QFileInfo a(shown), b(path);
    return a.exists() && b.exists() ? a.canonicalFilePath() == b.canonicalFilePath() : shown == path;
}

// Pages of a file about to be replaced; 0 when it is no document we read.
int pagesIn(const QString &path)
{
    try {
        return imaging::openDocument(path.toStdString())->pageCount();
    } catch (...) {
        return 0;
    }
}

QString pagesText(int n) { return n == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(n); }

} // namespace

QString ReplaceQuestion(const QString &path, int pages, bool appendKeeps)
{
    QString text = QDir::toNativeSeparators(path) + QStringLiteral(" already exists.");
    if (pages > 1) {
        text += QStringLiteral("\nIt holds %1; replacing it with the page shown leaves one page, so %2 will be lost.")
                    .arg(pagesText(pages), pagesText(pages - 1));
        if (appendKeeps)
            text += QStringLiteral("\nAppend adds the page at the end of the file and keeps them.");
    }
    return text + QStringLiteral("\nDo you want to replace it?");
}

QString ProposedSaveName(const QString &caption, bool hasFile)
{
    if (!hasFile)
        return QString();
    const QString c = trimBlanks(caption);
    if (!c.contains(QLatin1Char('.')))
        return QString();
    const qsizetype blank = c.indexOf(QLatin1Char(' '));
    return blank >= 0 ? c.left(blank) : c;
}

QString NameForType(const QString &name, const QString &typePattern)
{
    const qsizetype d = firstDotOfFileName(name);
    if (d >= 0)
        return name.left(d + 1) + (typePattern == QLatin1String("*.*") ? QStringLiteral("*") : typePattern.right(3));
    if (trimBlanks(name).isEmpty())
        return typePattern;
    return name + QLatin1Char('.') + typePattern.right(3);
}

bool AppendAllowed(const QString &name, const shell::AppState &s)
{
    const QString e = trimBlanks(name).right(3).toLower();
    for (const SaveType &t : kSaveTypeTable)
        if (t.appends && e == QLatin1String(t.extension))
            return true;
    return isNumeric(e) || isListedTiffExtension(e, s);
}

QString SaveExtension(const QString &name)
{
    const QString n = trimBlanks(name);
    const qsizetype d = firstDotOfFileName(n);
    const QString ext = d >= 0 ? n.mid(d + 1) : n.mid(fileNameStart(n));
    return trimBlanks(ext.toLower());
}

void WriteByExtension(ImagingControl *view, const QString &path)
{
    const QString kept = view->SaveOptions();
    view->setSaveOptions(QString());
    try {
        view->WriteFile(path);
    } catch (...) {
        view->setSaveOptions(kept);
        throw;
    }
    view->setSaveOptions(kept);
}

// ---------------------------------------------------------------- lists

namespace {

QStringList filesByPattern(const QString &directory, const QString &pattern)
{
    QDir dir(directory);
    // "*.*" takes names without a dot as well, as the pattern means "every file".
    const QString p = trimBlanks(pattern);
    if (p != QLatin1String("*.*") && p != QLatin1String("*") && !p.isEmpty())
        dir.setNameFilters({p});
    // Without QDir::CaseSensitive the patterns ignore letter case.
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

QStringList subdirectories(const QString &directory)
{
    QDir dir(directory);
    dir.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

void checkReadableDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw imaging::Error(("cannot read the directory " + directory).toStdString());
}

} // namespace

SaveFileList::SaveFileList(QWidget *parent)
    : platform::FileListControl({.names = filesByPattern, .check = {}, .rereadSamePath = true, .patternRereads = true}, parent)
{
}

SaveDirList::SaveDirList(QWidget *parent)
    : platform::DirListControl(
          {.names = subdirectories, .check = checkReadableDirectory, .rereadSamePath = true, .headerEntry = true},
          parent)
{
}

// ---------------------------------------------------------------- dialog

Saveasform::Saveasform(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::caption, platform::place;
    platform::setUpDialog(this, "Saveasform", "Save As", 6645, 3135);

    caption(this, "Save File as Type:", {120, 60, 2415, kLabelHeight});
    Typelist = place<QComboBox>(this, "Typelist", {120, 330, 915, 300});
    caption(this, "FileName:", {120, 720, 2415, kLabelHeight});
    Filenamebox = place<QLineEdit>(this, "Filenamebox", {120, 960, 2415, 315});
    Filenamebox->setAccessibleName(QStringLiteral("File name"));
    File1 = place<SaveFileList>(this, "File1", {120, 1350, 2415, 1590});
    caption(this, "Directories:", {3000, 60, 2115, kLabelHeight});
    Label3 = place<QLabel>(this, "Label3", {3000, 330, 3495, 345});
    Dir1 = place<SaveDirList>(this, "Dir1", {3000, 930, 2115, 1380});
    caption(this, "Drives:", {3000, 2400, 2115, kLabelHeight});
    Drive1 = place<QComboBox>(this, "Drive1", {3000, 2640, 2115, 315});
    place<QPushButton>(this, {{&Thebutton[0], "Thebutton(0)", {5400, 930, 1095, 375}, "OK"},
                              {&Thebutton[1], "Thebutton(1)", {5400, 1410, 1095, 375}, "&Append"},
                              {&Thebutton[2], "Thebutton(2)", {5400, 1920, 1095, 375}, "Cancel"}});
    for (QPushButton *b : Thebutton)
        b->setAutoDefault(false);
    // Enter in the name box writes, as in any file dialog.
    Thebutton[0]->setDefault(true);

    connect(Thebutton[0], &QPushButton::clicked, this, [this] { SaveImage(0); });
    connect(Thebutton[1], &QPushButton::clicked, this, [this] { SaveImage(1); });
    connect(Thebutton[2], &QPushButton::clicked, this, [this] { hide(); });
    connect(Typelist, &QComboBox::activated, this, [this](int i) { typeChosen(i); });
    connect(Filenamebox, &QLineEdit::textChanged, this, [this] { nameChanged(); });
    connect(File1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { fileActivated(File1->row(item)); });
    connect(Drive1, &QComboBox::activated, this, [this](int i) { chooseDrive(Drive1->itemData(i).toString()); });
    connect(Dir1, &SaveDirList::pathChanged, this, [this] { directoryChanged(); });
    connect(Dir1, &SaveDirList::entryClicked, this, [this] {
        QCoreApplication::processEvents();
        showDirectoryFiles();
    });

    load();
}

void Saveasform::load()
{
    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }

    fillDrives();
    tryStep([this] { Dir1->setPath(QDir::homePath()); });
    Typelist->addItems(kSaveTypes);
    chooseType(int(kSaveTypes.indexOf(QStringLiteral("*.tif"))));
    Filenamebox->setText(QStringLiteral("*.tif"));
    File1->setPattern(QStringLiteral("*.tif"));
    File1->setPath(Dir1->path());
    Label3->setText(QDir::toNativeSeparators(Dir1->path()));
}

bool Saveasform::event(QEvent *e)
{
    // Coming back from another window: the name box follows the window that
    // a button would now save, but keeps what was typed for the same one
    // (our own message boxes also hand the activation back).
    if (e->type() == QEvent::WindowActivate) {
        frmImage *w = ActiveWindow();
        if (w != proposedFor_.data() || (w && w->caption() != proposedCaption_))
            activated();
    }
    return QDialog::event(e);
}

void Saveasform::activated()
{
    frmImage *w = ActiveWindow();
    proposedFor_ = w;
    proposedCaption_ = w ? w->caption() : QString();
    const bool hasFile = w && !trimBlanks(w->ImageMan1->ImageFile()).isEmpty();
    Filenamebox->setText(ProposedSaveName(proposedCaption_, hasFile));
    Label3->clear();
}

void Saveasform::chooseType(int index)
{
    {
        const QSignalBlocker block(Typelist);
        Typelist->setCurrentIndex(index);
    }
    typeChosen(index);
}

void Saveasform::typeChosen(int index)
{
    if (index < 0 || index >= Typelist->count())
        return;
    const QString type = Typelist->itemText(index);
    Filenamebox->setText(NameForType(Filenamebox->text(), type));
    File1->setPattern(type);
}

void Saveasform::nameChanged() { Thebutton[1]->setVisible(AppendAllowed(Filenamebox->text(), shell::appState())); }

void Saveasform::fileActivated(int row)
{
    if (QListWidgetItem *item = File1->item(row))
        Filenamebox->setText(item->text());
}

void Saveasform::fillDrives()
{
    QStringList roots = platform::mountedVolumeRoots();
    if (!roots.contains(QStringLiteral("/")))
        roots << QStringLiteral("/");
    std::sort(roots.begin(), roots.end());
    Drive1->clear();
    for (const QString &r : roots)
        Drive1->addItem(QDir::toNativeSeparators(r), r);
}

void Saveasform::selectDriveOf(const QString &path)
{
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString root = Drive1->itemData(i).toString();
        const bool under = path == root || root == QLatin1String("/")
                           || path.startsWith(root.endsWith(kSep) ? root : root + kSep);
        if (under && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker block(Drive1);
    Drive1->setCurrentIndex(best);
}

void Saveasform::chooseDrive(const QString &root)
{
    // A drive that cannot be read leaves the lists as they were.
    tryStep([&] { Dir1->setPath(root); });
    selectDriveOf(Dir1->path());
}

void Saveasform::showDirectoryFiles()
{
    File1->setPath(Dir1->path());
    Label3->setText(QDir::toNativeSeparators(Dir1->path()));
}

void Saveasform::directoryChanged()
{
    showDirectoryFiles();
    selectDriveOf(Dir1->path());
    // A name with a directory in it is taken relative to the new directory.
    const QString name = Filenamebox->text();
    const qsizetype sep = name.lastIndexOf(kSep);
    if (!trimBlanks(name).isEmpty() && sep >= 0 && sep + 1 < name.size())
        Filenamebox->setText(name.mid(sep + 1));
}

void Saveasform::SaveImage(int index)
{
    auto &s = shell::appState();
    runOrReport([&] {
        frmImage *w = ActiveWindow();
        if (!w)
            throw imaging::Error("cannot save the image: no image window is open");
        ImagingControl *v = w->ImageMan1;
        v->setSaveAppend(index == 1 ? 1 : 0);
        const QString name = trimBlanks(Filenamebox->text());
        const QString ext = SaveExtension(name);
        if (ext.isEmpty()) {
            exclaim(QStringLiteral("Please enter a file extension name."));
            return;
        }
        QString dir = Dir1->path();
        if (!dir.endsWith(kSep))
            dir += kSep;
        const QString path = QDir::isAbsolutePath(name) ? name : dir + name;
        const bool standard = kStandardWriteExtensions.contains(ext);
        if (!standard && !isListedTiffExtension(ext, s) && !isNumeric(ext)) {
            exclaim(QStringLiteral("Invalid extension name."));
            return;
        }
        const bool overShown = isShownFile(v, path);
        if (index == 0 && QFileInfo::exists(path)
            && platform::dialogs().message(ReplaceQuestion(path, overShown ? v->PageCount() : pagesIn(path),
                                                           AppendAllowed(name, s)),
                                           QStringLiteral("Save As"), platform::Icon::Question,
                                           platform::Buttons::YesNoDefaultNo)
                   != platform::Button::Yes)
            return;
        v->setSaveMode(2);
        v->setSaveType(5);
        if (standard) {
            WriteByExtension(v, path);
        } else {
            v->setSaveOptions(QStringLiteral("EXTENSION = TIF"));
            v->WriteFile(path);
        }
        // Every window on the file written (this one too, when it was its
        // own) learns its new page count.
        ReloadRewrittenFile(path);
        w->setCaption(overShown ? path + s.CaptionSuffix : path);
        proposedCaption_ = w->caption();
        hide();
    });
}

bool SaveAsDialogExists() { return !g_dialog.isNull(); }

Saveasform &SaveAsDialog()
{
    if (!g_dialog)
        g_dialog = new Saveasform(ImageWindowHost());
    return *g_dialog;
}

bool SaveBeforeLeaving(frmImage *w)
{
    if (!w)
        return false;
    shell::appState().ActiveImageWindow = w;
    Saveasform &d = SaveAsDialog();
    d.hide();
    d.activated();
    d.exec();
    return !w->ImageMan1->UnsavedPaint();
}

void ShowSaveAsDialog()
{
    Saveasform &d = SaveAsDialog();
    d.show();
    d.raise();
    d.activateWindow();
    d.activated();
}

} // namespace output
