/*
 * Runs the Save As dialog and writes what it names: one page through the view's own writer, or a
 * whole file through a page writer. A button press goes to SaveImage, which checks the name, asks
 * about changes and overwriting, picks a writer, reloads windows on the written file and hides the
 * dialog. The dialog remembers which window, file and page the user last saw, and confirmTarget
 * compares that record with the view before anything is written. One dialog instance is kept
 * between uses, so its state must be refreshed through activated or an activation event.
 */
#include "output/save_as.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"
#include "imaging/passwords.h"
#include "output/pdf_text.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/screen.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

using platform::runOrReport;
using platform::tryStep;
using shell::trimBlanks;

namespace output {

// The types the writers can produce, in the order of the type list. A row
// here is all a new writable type needs.
const std::vector<SaveType> kSaveTypeTable = {
    {"*.bmp", "bmp", false}, {"*.gif", "gif", false}, {"*.jpg", "jpg", false}, {"*.tif", "tif", true},
    {"*.pcx", "pcx", false}, {"*.dcx", "dcx", true},  {"*.pdf", "pdf", true},
};

namespace {

// The patterns keep the table's row order and "*.*" goes last, so an index below the table's size
// is also a row of the table.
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

// Both lists are built from kSaveTypeTable during static initialisation, which runs in order of
// definition within a source file. The table must stay above them, or they would be built before
// it is filled.
const QStringList kSaveTypes = typePatterns();
const QStringList kStandardWriteExtensions = typeExtensions();

namespace {

constexpr int kLabelHeight = 240; // twips

const QChar kSep = QLatin1Char('/');

// Where the file name starts: dots and blanks of the directories before it
// are no part of the name's extension.
qsizetype fileNameStart(const QString &name)
{
    // Without a separator lastIndexOf gives -1, so the name starts at 0. In "/a.b/pic" the last
    // separator is at 4 and the name starts at 5, which keeps the dot of "a.b" out of the search.
    return name.lastIndexOf(kSep) + 1;
}

// The first dot counts, not the last: "scan.v2.tif" yields 4. The result is -1 when the name part
// has no dot, whatever its directories contain.
qsizetype firstDotOfFileName(const QString &name)
{
    return name.indexOf(QLatin1Char('.'), fileNameStart(name));
}

// At least one digit is required, so empty text is not numeric. Signs, fractions and exponents
// pass as well as "001": "-12", "1.5" and "2e3" all match.
bool isNumeric(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^ *[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)? *$"));
    return re.match(text).hasMatch();
}

// The comparison is exact, so it depends on the callers having lower-cased the extension first, as
// appendAllowed and saveExtension do.
bool isListedTiffExtension(const QString &ext, const shell::AppState &s)
{
    const auto &list = s.settings.ExtensionList;
    return std::find(list.begin(), list.end(), ext) != list.end();
}

void exclaim(const QString &text)
{
    platform::dialogs().message(text, platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

// The pointer clears itself when the dialog's parent destroys it, so saveAsDialog can create a new
// one instead of returning a dangling reference.
QPointer<SaveAsDialog> g_dialog;

// When both files exist their canonical paths are compared, so a symbolic link or a relative
// spelling still counts as the shown file. If either is missing there is no canonical path, and
// the plain text decides.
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
    const imaging::PasswordsUnasked unasked; // replacing a protected file needs no password
    try {
        return imaging::openDocument(path.toStdString())->pageCount();
    } catch (...) {
        // A count of 0 can never exceed the pages being written, so replaceQuestion then asks
        // without its sentence about lost pages.
        return 0;
    }
}

QString pagesText(int n)
{
    return n == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(n);
}

// Whether a button writes every page of the shown file.
bool writesAllPages(const QCheckBox *check, const ImagingControl *v)
{
    // The enabled test matters because nameChanged only disables the box and leaves its tick in
    // place: a tick set for a .tif must not apply after the name becomes a .gif. A file of one
    // page takes the ordinary single-page path.
    return check->isEnabled() && check->isChecked() && !trimBlanks(v->ImageFile()).isEmpty() && v->PageCount() > 1;
}

// What a window shows, as a question names it.
QString shownWords(const ImageWindow *w, bool allPages)
{
    if (!w)
        return QStringLiteral("no image window");
    const ImagingControl *v = w->view();
    QString file = QDir::toNativeSeparators(v->ImageFile());
    if (trimBlanks(file).isEmpty())
        return v->hasPicture() ? QStringLiteral("a picture without a file") : QStringLiteral("no picture");
    const int n = v->PageCount();
    // A single page needs no number, and a count of 0 also ends up here, so no text such as "page
    // 1 of 0" can appear.
    if (n < 2)
        return file;
    // The file name is put in last, here and below, because a later arg call would also replace a
    // "%1" that happens to be part of the name.
    if (allPages)
        return QStringLiteral("all %1 pages of %2").arg(n).arg(file);
    // CurrentPage counts from 0, the text from 1: index 2 of a five-page file reads "page 3 of 5".
    return QStringLiteral("page %1 of %2 in %3").arg(v->CurrentPage() + 1).arg(n).arg(file);
}

// Every page of the view's file, the shown one as it is on screen (paint
// and all), to `path`, through the streaming writer: the other pages go
// over as the file stores them where the format allows, and the target
// changes only once every page is in, so a failure or a cancel leaves it as
// it was. False when the user cancelled.
bool writeAllPages(ImageWindow *w, const QString &path, bool append, bool forceTiff)
{
    ImagingControl *v = w->view();
    const std::string target = path.toStdString();
    const imaging::Format format = imaging::formatForWrite(target, forceTiff);
    if (format == imaging::Format::Unknown)
        throw imaging::Error("cannot write " + target + ": its extension names no file type that can be written");
    const QString file = v->ImageFile();
    // The pages are read again from disk while the shown one may come from the view. Had the file
    // changed, the two could belong to different contents, so nothing is written.
    if (v->fileChanged())
        throw imaging::Error("cannot write the pages of " + file.toStdString()
                             + ": the file has changed since it was opened");
    const std::unique_ptr<imaging::Document> doc = imaging::openDocument(file.toStdString());
    const int n = doc->pageCount();
    // Appending to a file not there yet writes it new.
    const bool appending = append && QFileInfo::exists(path);
    imaging::WriteOptions options(appending);
    if (format == imaging::Format::Pdf) {
        // Every source page in its own order, 0 to n - 1, so an index into this list equals the
        // page number. The callback below relies on that when it compares its index with the shown
        // page.
        std::vector<int> pages;
        pages.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            pages.push_back(i);
        // The shown page is written as it is shown: its text as well, without
        // the words paint burnt out of it.
        const int shown = v->holdsFullPage() ? v->CurrentPage() : -1;
        // Pages other than the shown one pass their known text through unchanged. When the view
        // holds no full page, shown is -1, which matches no index, so this applies to all of them.
        const auto asWritten = [w, shown](std::size_t i, text::PageText known) -> std::optional<text::PageText> {
            if (int(i) != shown)
                return known;
            return shownPageTextForLayer(w, known);
        };
        options = pdfWriteOptions(file.toStdString(), pages, appending, asWritten);
    }
    const std::unique_ptr<imaging::PageWriter> writer = imaging::beginWrite(target, format, options);
    const auto progress =
        platform::dialogs().progress(QStringLiteral("Writing the pages of %1 to %2...").arg(file, path), n);
    for (int i = 0; i < n; ++i) {
        // Leaving here skips commit, which is what keeps the target as it was after a cancel.
        if (!progress->advance(i))
            return false;
        // The other pages, and the shown one while only its picture was
        // made, go as they are stored where the format can take them.
        if (i == v->CurrentPage() && v->holdsFullPage() && v->ImageHandle())
            writer->addPage(*v->ImageHandle());
        else
            writer->addPage(*doc, i);
    }
    // The unsaved-paint mark is cleared only after commit has succeeded. If commit throws, the
    // mark stays, and saveBeforeLeaving still reports the paint as unsaved.
    writer->commit();
    v->setUnsavedPaint(false);
    return true;
}

} // namespace

// The loss is pages minus written: 5 pages replaced by 1 gives "4 pages will be lost", replaced by
// 3 gives "2 pages". When at least as many pages are written as the file holds, only the plain
// question remains.
QString replaceQuestion(const QString &path, int pages, int written, bool appendKeeps)
{
    QString text = QDir::toNativeSeparators(path) + QStringLiteral(" already exists.");
    if (pages > written) {
        text +=
            written == 1
                ? QStringLiteral("\nIt holds %1; replacing it with the page shown leaves one page, so %2 will be lost.")
                      .arg(pagesText(pages), pagesText(pages - 1))
                : QStringLiteral("\nIt holds %1; replacing it with the %2 of the file shown leaves %2, so %3 will "
                                 "be lost.")
                      .arg(pagesText(pages), pagesText(written), pagesText(pages - written));
        if (appendKeeps)
            text += written == 1 ? QStringLiteral("\nAppend adds the page at the end of the file and keeps them.")
                                 : QStringLiteral("\nAppend adds the pages at the end of the file and keeps them.");
    }
    return text + QStringLiteral("\nDo you want to replace it?");
}

QString proposedSaveName(const QString &caption, bool hasFile)
{
    if (!hasFile)
        return QString();
    const QString c = trimBlanks(caption);
    if (!c.contains(QLatin1Char('.')))
        return QString();
    const qsizetype blank = c.indexOf(QLatin1Char(' '));
    return blank >= 0 ? c.left(blank) : c;
}

// Everything after the first dot of the file name is replaced: "photo.old.tif" with "*.gif"
// becomes "photo.gif", and with "*.*" it becomes "photo.*". Taking the last three characters of
// the pattern works because each extension in the table has three letters.
QString nameForType(const QString &name, const QString &typePattern)
{
    const qsizetype d = firstDotOfFileName(name);
    if (d >= 0)
        return name.left(d + 1) + (typePattern == QLatin1String("*.*") ? QStringLiteral("*") : typePattern.right(3));
    if (trimBlanks(name).isEmpty())
        return typePattern;
    return name + QLatin1Char('.') + typePattern.right(3);
}

// This looks at the last three characters, whether or not a dot precedes them, and so also relies
// on three-letter table extensions. It only steers what the dialog offers; SaveImage checks the
// name separately through saveExtension.
bool appendAllowed(const QString &name, const shell::AppState &s)
{
    const QString e = trimBlanks(name).right(3).toLower();
    for (const SaveType &t : kSaveTypeTable)
        if (t.appends && e == QLatin1String(t.extension))
            return true;
    return isNumeric(e) || isListedTiffExtension(e, s);
}

// "Photo.TIF" gives "tif", "scan.v2.tif" gives "v2.tif" and a bare "tif" gives "tif". The result
// is empty for an empty name or one ending in its first dot or in a separator, which SaveImage
// answers with a message.
QString saveExtension(const QString &name)
{
    const QString n = trimBlanks(name);
    const qsizetype d = firstDotOfFileName(n);
    const QString ext = d >= 0 ? n.mid(d + 1) : n.mid(fileNameStart(n));
    return trimBlanks(ext.toLower());
}

void writeByExtension(ImagingControl *view, const QString &path)
{
    const QString kept = view->SaveOptions();
    view->setSaveOptions(QString());
    try {
        view->WriteFile(path);
    } catch (...) {
        // The options are put back on failure too, since they live on the view and would otherwise
        // stay empty for later writes. The exception then goes on to the caller.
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

// Hidden directories do not appear, as QDir lists them only when QDir::Hidden is set.
QStringList subdirectories(const QString &directory)
{
    QDir dir(directory);
    dir.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

// Listing a directory needs the read permission and entering it the execute permission, so both
// are required. A path that does not exist fails the isDir test.
void checkReadableDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw imaging::Error(("cannot read the directory " + directory).toStdString());
}

} // namespace

SaveFileList::SaveFileList(QWidget *parent)
    : platform::FileListControl({.names = filesByPattern, .check = {}, .rereadSamePath = true, .patternRereads = true},
                                parent)
{}

SaveDirList::SaveDirList(QWidget *parent)
    : platform::DirListControl(
        {.names = subdirectories, .check = checkReadableDirectory, .rereadSamePath = true, .headerEntry = true}, parent)
{}

// ---------------------------------------------------------------- dialog

SaveAsDialog::SaveAsDialog(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::caption, platform::place;
    platform::setUpDialog(this, "Saveasform", "Save As", 6645, 3135);

    caption(this, "Save File as Type:", {120, 60, 2415, kLabelHeight});
    typeCombo = place<QComboBox>(this, "Typelist", {120, 330, 915, 300});
    caption(this, "FileName:", {120, 720, 2415, kLabelHeight});
    fileNameEdit = place<QLineEdit>(this, "Filenamebox", {120, 960, 2415, 315});
    fileNameEdit->setAccessibleName(QStringLiteral("File name"));
    fileList = place<SaveFileList>(this, "File1", {120, 1350, 2415, 1590});
    caption(this, "Directories:", {3000, 60, 2115, kLabelHeight});
    dirLabel = place<QLabel>(this, "Label3", {3000, 330, 3495, 345});
    dirList = place<SaveDirList>(this, "Dir1", {3000, 930, 2115, 1380});
    caption(this, "Drives:", {3000, 2400, 2115, kLabelHeight});
    driveCombo = place<QComboBox>(this, "Drive1", {3000, 2640, 2115, 315});
    // The array positions match the index SaveImage takes: 0 writes, 1 appends.
    place<QPushButton>(this, {{&buttons[0], "Thebutton(0)", {5400, 930, 1095, 375}, "OK"},
                              {&buttons[1], "Thebutton(1)", {5400, 1410, 1095, 375}, "&Append"},
                              {&buttons[2], "Thebutton(2)", {5400, 1920, 1095, 375}, "Cancel"}});
    // Below the buttons it changes: off, the page shown is written.
    allPagesCheck = place<QCheckBox>(this, "Allpages", {5400, 2640, 1215, 315}, "All pages");
    // Visited with the buttons it changes.
    setTabOrder(buttons[1], allPagesCheck);
    setTabOrder(allPagesCheck, buttons[2]);
    // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would then
    // take over Enter from OK.
    for (QPushButton *b : buttons)
        b->setAutoDefault(false);
    // Enter in the name box writes, as in any file dialog.
    buttons[0]->setDefault(true);

    // The active window is looked up at the moment of the click, not when the dialog opened, so it
    // may differ from the one the name was proposed for. confirmTarget handles that case.
    connect(buttons[0], &QPushButton::clicked, this, [this] { SaveImage(viewer::activeWindow(), 0); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { SaveImage(viewer::activeWindow(), 1); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { hide(); });
    // The activated signal comes only from the user's choice, not from setCurrentIndex, which is
    // why chooseType has to call typeChosen itself.
    connect(typeCombo, &QComboBox::activated, this, [this](int i) { typeChosen(i); });
    connect(fileNameEdit, &QLineEdit::textChanged, this, [this] { nameChanged(); });
    connect(fileList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { fileActivated(fileList->row(item)); });
    connect(driveCombo, &QComboBox::activated, this,
            [this](int i) { chooseDrive(driveCombo->itemData(i).toString()); });
    connect(dirList, &SaveDirList::pathChanged, this, [this] { directoryChanged(); });
    connect(dirList, &SaveDirList::entryClicked, this, [this] {
        QCoreApplication::processEvents();
        showDirectoryFiles();
    });

    // This comes after the connections so that the first name put into the box already runs
    // nameChanged and sets up Append and the page box.
    load();
}

void SaveAsDialog::load()
{
    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }

    // The drives are filled before the directory is set, so that selectDriveOf has entries to
    // choose from when the directory change is signalled.
    fillDrives();
    // An unreadable home directory must not stop the dialog from opening. The steps below
    // therefore use the path the directory list really has, not the home path.
    tryStep([this] { dirList->setPath(QDir::homePath()); });
    typeCombo->addItems(kSaveTypes);
    chooseType(int(kSaveTypes.indexOf(QStringLiteral("*.tif"))));
    fileNameEdit->setText(QStringLiteral("*.tif"));
    fileList->setPattern(QStringLiteral("*.tif"));
    fileList->setPath(dirList->path());
    dirLabel->setText(QDir::toNativeSeparators(dirList->path()));
}

bool SaveAsDialog::event(QEvent *e)
{
    // Coming back from another window: the name box follows the window that
    // a button would now save, but keeps what was typed for the same one
    // (our own message boxes also hand the activation back).
    if (e->type() == QEvent::WindowActivate && !saving_) {
        ImageWindow *w = viewer::activeWindow();
        if (w != proposedFor_.data() || (w && w->caption() != proposedCaption_))
            activated(w);
        // Refreshed even when the typed name is kept: returning to the dialog counts as having
        // seen what the window shows now.
        noteShown(w);
    }
    return QDialog::event(e);
}

// Setting the name runs nameChanged, so the buttons follow the proposal. Without a window or a
// file the box is emptied, and the directory label stays blank until the directory's files are
// shown again.
void SaveAsDialog::activated(ImageWindow *w)
{
    proposedFor_ = w;
    proposedCaption_ = w ? w->caption() : QString();
    const bool hasFile = w && !trimBlanks(w->view()->ImageFile()).isEmpty();
    fileNameEdit->setText(proposedSaveName(proposedCaption_, hasFile));
    dirLabel->clear();
    noteShown(w);
}

// Window, file and page are what confirmTarget compares. The words are stored now because the
// earlier state can no longer be described once the window has moved on.
void SaveAsDialog::noteShown(ImageWindow *w)
{
    shown_.window = w;
    shown_.file = w ? w->view()->ImageFile() : QString();
    shown_.page = w ? w->view()->CurrentPage() : -1;
    shown_.words = shownWords(w, false);
}

bool SaveAsDialog::confirmTarget(ImageWindow *w, const QString &path, bool append, bool allPages)
{
    const ImagingControl *v = w->view();
    if (w == shown_.window.data() && v->ImageFile() == shown_.file && v->CurrentPage() == shown_.page)
        return true;
    // A command from the link (or another window) changed what a button
    // acts on while the dialog was open: the user has not seen it.
    const QString question =
        QStringLiteral("The image window has changed since you last looked at Save As: it showed %1, and now shows "
                       "%2.\n%3 %4 %5 %6?")
            .arg(shown_.words, shownWords(w, false), append ? QStringLiteral("Append") : QStringLiteral("Write"),
                 shownWords(w, allPages), append ? QStringLiteral("to the end of") : QStringLiteral("to"),
                 QDir::toNativeSeparators(path));
    if (platform::dialogs().message(question, QStringLiteral("Save As"), platform::Icon::Question,
                                    platform::Buttons::YesNoDefaultNo)
        != platform::Button::Yes)
        return false;
    // A yes makes the present state the one seen, so the second check in SaveImage asks again only
    // if something changes after this answer.
    noteShown(w);
    return true;
}

void SaveAsDialog::chooseType(int index)
{
    {
        // The block covers only the index change and ends with the braces, so typeChosen runs
        // once, with signals working again.
        const QSignalBlocker block(typeCombo);
        typeCombo->setCurrentIndex(index);
    }
    typeChosen(index);
}

void SaveAsDialog::typeChosen(int index)
{
    if (index < 0 || index >= typeCombo->count())
        return;
    const QString type = typeCombo->itemText(index);
    fileNameEdit->setText(nameForType(fileNameEdit->text(), type));
    fileList->setPattern(type);
}

// For "scan.tif" Append shows and the page box is enabled; for "scan.gif" Append goes and the box
// is disabled. The tick itself is kept, so it is back in force when a multi-page type returns.
void SaveAsDialog::nameChanged()
{
    const bool several = appendAllowed(fileNameEdit->text(), shell::appState());
    buttons[1]->setVisible(several);
    allPagesCheck->setEnabled(several);
}

void SaveAsDialog::fileActivated(int row)
{
    if (QListWidgetItem *item = fileList->item(row))
        fileNameEdit->setText(item->text());
}

void SaveAsDialog::fillDrives()
{
    QStringList roots = platform::mountedVolumeRoots();
    // With "/" always in the list, selectDriveOf finds an entry for any absolute path.
    if (!roots.contains(QStringLiteral("/")))
        roots << QStringLiteral("/");
    std::sort(roots.begin(), roots.end());
    driveCombo->clear();
    for (const QString &r : roots)
        driveCombo->addItem(QDir::toNativeSeparators(r), r);
}

// The longest root containing the path wins: with "/" and "/media/usb", the path "/media/usb/pics"
// matches both and takes the second, 10 characters against 1. Adding the separator before the
// prefix test keeps "/media/usb2" from matching "/media/usb".
void SaveAsDialog::selectDriveOf(const QString &path)
{
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < driveCombo->count(); ++i) {
        const QString root = driveCombo->itemData(i).toString();
        const bool under =
            path == root || root == QLatin1String("/") || path.startsWith(root.endsWith(kSep) ? root : root + kSep);
        if (under && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker block(driveCombo);
    driveCombo->setCurrentIndex(best);
}

void SaveAsDialog::chooseDrive(const QString &root)
{
    // A drive that cannot be read leaves the lists as they were.
    tryStep([&] { dirList->setPath(root); });
    // The selection follows the directory list, not the requested root, so after a failed change
    // the combo goes back to the drive still shown.
    selectDriveOf(dirList->path());
}

void SaveAsDialog::showDirectoryFiles()
{
    fileList->setPath(dirList->path());
    dirLabel->setText(QDir::toNativeSeparators(dirList->path()));
}

void SaveAsDialog::directoryChanged()
{
    showDirectoryFiles();
    selectDriveOf(dirList->path());
    // A name with a directory in it is taken relative to the new directory.
    const QString name = fileNameEdit->text();
    const qsizetype sep = name.lastIndexOf(kSep);
    // "/tmp/a.tif" is cut to "a.tif". A name ending in a separator is left alone, since the cut
    // would empty the box.
    if (!trimBlanks(name).isEmpty() && sep >= 0 && sep + 1 < name.size())
        fileNameEdit->setText(name.mid(sep + 1));
}

void SaveAsDialog::SaveImage(ImageWindow *w, int index)
{
    auto &s = shell::appState();
    saving_ = true;
    // The destructor resets the flag on every way out. It sits outside the lambda, so the flag
    // still holds until runOrReport has returned.
    const struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{saving_};
    runOrReport([&] {
        if (!w)
            throw imaging::Error("cannot save the image: no image window is open");
        // The raw pointers w and v are valid only while the window lives. Each question below can
        // let it close, so stillThere must run after a question before either is used again.
        const QPointer<ImageWindow> alive(w);
        ImagingControl *v = w->view();
        v->setSaveAppend(index == 1 ? 1 : 0);
        const QString name = trimBlanks(fileNameEdit->text());
        const QString ext = saveExtension(name);
        if (ext.isEmpty()) {
            exclaim(QStringLiteral("Please enter a file extension name."));
            return;
        }
        QString dir = dirList->path();
        if (!dir.endsWith(kSep))
            dir += kSep;
        // An absolute name ignores the directory list; any other is joined to the listed
        // directory, so "sub/a.tif" goes below it.
        const QString path = QDir::isAbsolutePath(name) ? name : dir + name;
        const bool standard = kStandardWriteExtensions.contains(ext);
        if (!standard && !isListedTiffExtension(ext, s) && !isNumeric(ext)) {
            exclaim(QStringLiteral("Invalid extension name."));
            return;
        }
        const bool all = writesAllPages(allPagesCheck, v);
        // A box runs its own event loop: while one is open, what the window
        // shows may change (asked about again), or the window may close.
        const auto stillThere = [&] {
            if (!alive)
                throw imaging::Error("cannot save the image: its window was closed");
        };
        // Asked before the replace question, because the page counts in that question are taken
        // from the view.
        if (!confirmTarget(w, path, index == 1, all))
            return;
        stillThere();
        // Determined before the write, since writing may create the target or change what its path
        // resolves to. The caption below depends on the earlier answer.
        const bool overShown = isShownFile(v, path);
        const int written = all ? v->PageCount() : 1;
        // Only OK asks about replacing, as Append keeps the existing pages. For the shown file the
        // view already knows the page count, so the file is opened only when it is another one.
        if (index == 0 && QFileInfo::exists(path)
            && platform::dialogs().message(
                   replaceQuestion(path, overShown ? v->PageCount() : pagesIn(path), written, appendAllowed(name, s)),
                   QStringLiteral("Save As"), platform::Icon::Question, platform::Buttons::YesNoDefaultNo)
                   != platform::Button::Yes)
            return;
        stillThere();
        // The window may have moved to another page or file while the replace question was open,
        // so the comparison is repeated just before writing.
        if (!confirmTarget(w, path, index == 1, all))
            return;
        stillThere();
        v->setSaveMode(2);
        v->setSaveType(5);
        // This option stays on the view after the write. That is why the standard extensions go
        // through writeByExtension, which empties the options for its own write.
        if (!standard)
            v->setSaveOptions(QStringLiteral("EXTENSION = TIF"));
        if (all) {
            if (!writeAllPages(w, path, index == 1, !standard))
                return; // cancelled: nothing written, the dialog stays
        } else if (standard) {
            writeByExtension(v, path);
        } else {
            v->WriteFile(path);
        }
        // Every window on the file written (this one too, when it was its
        // own) learns its new page count.
        viewer::reloadRewrittenFile(path, w);
        w->setCaption(overShown ? path + s.view.CaptionSuffix : path);
        // Recording the new caption keeps the next activation from taking it for a changed window
        // and overwriting the name box.
        proposedCaption_ = w->caption();
        // Reached only after a completed write: a refusal, a cancel or an error leaves earlier,
        // with the dialog still open for another try.
        hide();
    });
}

bool saveAsDialogExists()
{
    return !g_dialog.isNull();
}

SaveAsDialog &saveAsDialog()
{
    if (!g_dialog)
        g_dialog = new SaveAsDialog(viewer::imageWindowHost());
    return *g_dialog;
}

bool saveBeforeLeaving(ImageWindow *w)
{
    if (!w)
        return false;
    shell::appState().windows.ActiveImageWindow = w;
    SaveAsDialog &d = saveAsDialog();
    // The dialog may already be open without blocking. It is hidden first because a window that is
    // visible does not become modal until it is shown again.
    d.hide();
    d.activated(w);
    d.exec();
    // Both a save and Cancel end exec by hiding the dialog, so its return value cannot tell them
    // apart. The paint mark decides: it is still set if the user cancelled with unsaved paint.
    return !w->view()->UnsavedPaint();
}

void showSaveAsDialog(ImageWindow *w)
{
    SaveAsDialog &d = saveAsDialog();
    d.show();
    d.raise();
    d.activateWindow();
    // Called directly, so choosing the menu entry proposes a fresh name even for the same window,
    // whereas merely switching back to the dialog keeps the typed one.
    d.activated(w);
}

} // namespace output
