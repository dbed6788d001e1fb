/*
 * Saves the recognised text of one page, or of every page, of the file a window shows. The dialog
 * turns a chosen name and filter into a path and a format; saveText then checks the window, asks
 * before replacing and opens the replacement file. A TextSaving run, owned by its window, takes
 * over from there: each change of the page texts makes it try again, until nothing is pending.
 * Once the run has written, failed or been abandoned, over_ is set and the replacement is let go,
 * so later signals cannot write again.
 */
#include "output/save_text.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QProgressDialog>

#include "imaging/error.h"
#include "imaging/safe_file.h"
#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"
#include "viewer/unsaved_paint.h"

namespace output {

namespace {

const QString kTitle = QStringLiteral("Save Text As");

struct FormatExtension {
    const char *extension;
    text::TextFormat format;
};
// The first extension of a format is the one a name without any gets.
constexpr FormatExtension kExtensions[] = {{"txt", text::TextFormat::Plain},
                                           {"tsv", text::TextFormat::Tsv},
                                           {"hocr", text::TextFormat::Hocr},
                                           {"html", text::TextFormat::Hocr},
                                           {"xml", text::TextFormat::Alto}};

// An unknown or empty extension gives nothing, so the caller can tell it from one that really
// names plain text. Case is ignored: HTML gives Hocr.
std::optional<text::TextFormat> formatOfExtension(const QString &extension)
{
    for (const FormatExtension &e : kExtensions)
        if (extension.compare(QLatin1String(e.extension), Qt::CaseInsensitive) == 0)
            return e.format;
    return std::nullopt;
}

// Takes the first row with the format, so Hocr gives hocr and not html. The txt at the end serves
// only a format that has no row.
QString firstExtensionOf(text::TextFormat format)
{
    for (const FormatExtension &e : kExtensions)
        if (e.format == format)
            return QString::fromLatin1(e.extension);
    return QStringLiteral("txt");
}

// The position in kTextFileFilters is cast straight to the enum, so the list and TextFormat must
// keep the same order: the TSV filter stands at index 1 and becomes the format of value 1. A
// filter that is not in the list counts as plain text.
text::TextFormat formatOfFilter(const QString &filter)
{
    const qsizetype i = kTextFileFilters.indexOf(filter);
    return i < 0 ? text::TextFormat::Plain : static_cast<text::TextFormat>(i);
}

// The extension after the last dot of the file name, not of a directory.
QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix();
}

// Accepts a null window, and refuses a picture with no file name, because a run knows its source
// by that name.
bool showsPageOfFile(const ImageWindow *w)
{
    return w && w->view()->hasPicture() && !w->view()->ImageFile().isEmpty();
}

} // namespace

const QStringList kTextFileFilters = {QStringLiteral("Plain text (*.txt)"), QStringLiteral("TSV (*.tsv)"),
                                      QStringLiteral("hOCR (*.hocr *.html)"), QStringLiteral("ALTO XML (*.xml)")};

// With the TSV filter, notes.HTML keeps its name and is written as hOCR, notes becomes notes.tsv,
// and notes.v2 keeps its name but is written as TSV, since v2 names no format.
TextTarget textTargetFor(const QString &name, const QString &filter)
{
    const QString extension = extensionOf(name);
    if (const std::optional<text::TextFormat> named = formatOfExtension(extension))
        return {name, *named};
    const text::TextFormat chosen = formatOfFilter(filter);
    return {extension.isEmpty() ? name + QLatin1Char('.') + firstExtensionOf(chosen) : name, chosen};
}

// ---------------------------------------------------------------- the run

TextSaving *saveText(ImageWindow *w, const TextTarget &target, bool allPages)
{
    // Stays null when a check throws or the user declines the replacement; the steps after the
    // lambda then do nothing.
    TextSaving *run = nullptr;
    platform::runOrReport(
        [&] {
            if (!showsPageOfFile(w))
                throw imaging::Error("cannot save the text: no page of a file is shown");
            const QPointer<ImageWindow> alive(w);
            const QString file = w->view()->ImageFile();
            viewer::PageTexts *texts = viewer::PageTexts::of(w);
            // Texts that belong to another file would be saved as this one's, so a mismatch stops
            // here, before the user is asked anything.
            if (!texts || texts->file() != file)
                throw imaging::Error(("cannot save the text of " + file + ": it is not being read").toStdString());
            if (QFileInfo::exists(target.path)
                && platform::dialogs().message(
                       QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target.path), kTitle,
                       platform::Icon::Question, platform::Buttons::YesNoDefaultNo)
                       != platform::Button::Yes)
                return;
            // The question let events run: the window may have closed or
            // turned to another file meanwhile.
            if (!alive || w->view()->ImageFile() != file || texts != viewer::PageTexts::of(w))
                throw imaging::Error(
                    ("cannot save the text of " + file + ": the window shows another file now").toStdString());
            // Opened first, so that a target that cannot be written is told
            // before any wait; the old file stays whole until the new is in.
            auto replacement = std::make_unique<imaging::FileReplacement>(target.path.toStdString());
            // Page numbers count from 0 here; tryFinish adds 1 where it writes or shows them.
            std::vector<int> pages;
            if (allPages) {
                for (int p = 0; p < texts->pageCount(); ++p)
                    pages.push_back(p);
            } else {
                // Read after the question, so it is the page shown now, and it stays the run's
                // page from here on.
                pages.push_back(w->view()->CurrentPage());
            }
            run = new TextSaving(w, target, std::move(pages), std::move(replacement));
        },
        QString(), kTitle);
    // A box of ours lets events run, in which the window (and the run
    // with it) may go.
    const QPointer<TextSaving> alive(run);
    // True means ended, by success or by failure. tryFinish never deletes the run, so that is done
    // here; the guarded pointer is null if the window took the run along while a message box was
    // open.
    if (run && run->tryFinish()) {
        delete alive.data();
        return nullptr;
    }
    if (run)
        run->showProgress();
    return run;
}

// The texts must exist, which saveText has checked. texts_ is declared before generation_ and is
// therefore set when the generation is read from it; tryFinish gives up once that number differs.
TextSaving::TextSaving(ImageWindow *w, const TextTarget &target, std::vector<int> pages,
                       std::unique_ptr<imaging::FileReplacement> file)
    : QObject(w),
      window_(w),
      texts_(viewer::PageTexts::of(w)),
      target_(target),
      source_(w->view()->ImageFile()),
      generation_(texts_->generation()),
      pages_(std::move(pages)),
      file_(std::move(file))
{
    connect(texts_, &viewer::PageTexts::changed, this, [this] {
        // While our message box is open, whoever opened it ends the run;
        // the window may close meanwhile and take the run along.
        const QPointer<TextSaving> alive(this);
        // over_ is set before a failure opens its box, so a signal arriving during the box does
        // not finish the run twice. The deletion is deferred because the run is still inside its
        // own slot.
        if (!over_ && tryFinish() && alive)
            deleteLater();
    });
    // A window closed takes its wait along, writing nothing.
    connect(w, &ImageWindow::closed, this, &TextSaving::abandon);
}

TextSaving::~TextSaving()
{
    // The progress window is a child of the image window, not of the run, and would otherwise stay
    // behind. The guarded pointer is null if the image window has already deleted it.
    delete progress_;
}

QProgressDialog *TextSaving::progressWindow() const
{
    return progress_.data();
}

// Makes one pass over the pages without waiting and tells whether the run has ended, not whether a
// file was written. Deleting an ended run is left to the caller.
bool TextSaving::tryFinish()
{
    const std::string why = "cannot save the text to " + target_.path.toStdString() + ": ";
    if (!texts_ || !window_ || texts_->generation() != generation_) {
        fail(QString::fromStdString(why + "the window shows another file now"));
        return true;
    }
    int ready = 0;
    for (const int p : pages_) {
        if (texts_->pending(p))
            continue;
        // Neither pending nor with text means that the page failed. One such page ends the whole
        // run, even while others are still pending.
        if (!texts_->text(p)) {
            fail(QString::fromStdString(why) + texts_->error(p));
            return true;
        }
        ++ready;
    }
    // With 2 of 4 pages ready, the bar stands at 2 and the label says page 3 of 4: a count of
    // finished pages, not the number of the page being worked on. A single page shows its own
    // number instead, index 6 as page 7.
    if (ready < int(pages_.size())) {
        if (progress_) {
            progress_->setValue(ready);
            progress_->setLabelText(pages_.size() == 1 ? tr("Saving the text of %1 to %2\nrecognising page %3")
                                                             .arg(source_, target_.path)
                                                             .arg(pages_[0] + 1)
                                                       : tr("Saving the text of %1 to %2\nrecognising page %3 of %4")
                                                             .arg(source_, target_.path)
                                                             .arg(ready + 1)
                                                             .arg(pages_.size()));
        }
        return false;
    }
    // Every page as the window shows it: without what paint burnt away.
    std::vector<text::PageText> shown;
    shown.reserve(pages_.size());
    for (const int p : pages_)
        shown.push_back(viewer::pageTextAsShown(window_, p, *texts_->text(p)));
    std::vector<text::NumberedPage> numbered;
    // The entries point into shown, which must therefore be complete before this loop and stay
    // unchanged until textFile returns.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        numbered.push_back({pages_[i] + 1, &shown[i]});
    const std::string bytes =
        text::textFile(target_.format, numbered, text::TextSource{source_.toStdString(), "Lumeno " LUMENO_VERSION});
    try {
        file_->write(bytes.data(), bytes.size());
        file_->commit();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return true;
    }
    over_ = true;
    file_.reset();
    return true;
}

// Ending the run comes before the box, whose event loop can deliver further signals or close the
// window and delete the run. For the same reason no member is touched after the box.
void TextSaving::fail(const QString &why)
{
    // Nothing is written: the new content goes, the old file stays.
    over_ = true;
    file_.reset();
    if (progress_)
        progress_->hide();
    platform::dialogs().message(why, kTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
}

// Deletion waits for the event loop, so over_ must be set at once: a change of the texts arriving
// before then would otherwise still try to write.
void TextSaving::abandon()
{
    over_ = true;
    file_.reset(); // nothing written
    deleteLater();
}

void TextSaving::showProgress()
{
    progress_ = new QProgressDialog(window_);
    progress_->setObjectName(QStringLiteral("saveTextProgress"));
    progress_->setWindowTitle(kTitle);
    // Reaching the maximum must not reset or hide the window by itself; the run decides when it
    // goes.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setRange(0, int(pages_.size()));
    // The wait is for the background: the window stays in use meanwhile.
    progress_->setWindowModality(Qt::NonModal);
    connect(progress_, &QProgressDialog::canceled, this, &TextSaving::abandon);
    // progress_ is set by now, so while pages are pending this pass fills in the bar and the label
    // before the window appears.
    tryFinish();
    progress_->show();
}

// ---------------------------------------------------------------- the dialog

SaveTextDialog::SaveTextDialog(ImageWindow *w) : QFileDialog(viewer::imageWindowHost()), window_(w)
{
    setObjectName(QStringLiteral("Savetextform"));
    setWindowTitle(kTitle);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Our own widgets, for the tick below; the program asks before replacing.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setNameFilters(kTextFileFilters);
    const QFileInfo shown(w ? w->view()->ImageFile() : QString());
    if (!shown.filePath().isEmpty()) {
        // Beside the original, named after it.
        setDirectory(shown.absolutePath());
        // Only the last extension is replaced: scan.v2.tif suggests scan.v2.txt.
        selectFile(shown.completeBaseName() + QStringLiteral(".txt"));
    }
    allPagesCheck = new QCheckBox(tr("All pages"), this);
    allPagesCheck->setObjectName(QStringLiteral("Alltextpages"));
    allPagesCheck->setEnabled(w && w->view()->PageCount() > 1);
    // Qt's own file dialog lays out its widgets in a grid; the tick gets a new row below them,
    // across all columns.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(allPagesCheck, grid->rowCount(), 0, 1, -1);

    // Another type changes the extension of a name that has one of ours.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString &filter) {
        const QStringList names = selectedFiles();
        if (names.isEmpty())
            return;
        const QFileInfo name(names.first());
        // When TSV is picked, notes.txt becomes notes.tsv. A name whose format already fits stays,
        // so notes.html is kept under the hOCR filter, and so does notes.v2, whose extension names
        // no format.
        if (formatOfExtension(name.suffix()) && formatOfExtension(name.suffix()) != formatOfFilter(filter))
            selectFile(name.completeBaseName() + QLatin1Char('.') + firstExtensionOf(formatOfFilter(filter)));
    });
    connect(this, &QDialog::accepted, this, [this] {
        const QStringList names = selectedFiles();
        if (!names.isEmpty())
            chosen(names.first());
    });
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

// The dialog does not block, so its window may be gone by the time a name is accepted.
void SaveTextDialog::chosen(const QString &path)
{
    if (!window_) {
        platform::dialogs().message(QStringLiteral("cannot save the text: its window was closed"), kTitle,
                                    platform::Icon::Exclamation, platform::Buttons::Ok);
        return;
    }
    // The returned run need not be kept: the window owns it, and it deletes itself when its wait
    // ends.
    saveText(window_, textTargetFor(path, selectedNameFilter()),
             allPagesCheck->isEnabled() && allPagesCheck->isChecked());
}

SaveTextDialog *showSaveTextDialog(ImageWindow *window)
{
    auto *d = new SaveTextDialog(window);
    d->open();
    return d;
}

void followSaveTextEntry(ImageWindow *window, QAction *entry)
{
    const auto update = [window, entry] { entry->setEnabled(showsPageOfFile(window)); };
    // The entry is the context of the connection, so the connection ends with it and the lambda is
    // not called for a deleted entry.
    QObject::connect(window->view(), &ImagingControl::pictureChanged, entry, update);
    update();
}

} // namespace output
