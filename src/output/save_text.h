#pragma once
// File > Save Text As: the text of the shown page, or of every page of the
// shown file, as plain text, TSV, hOCR or ALTO, beside the original. The
// text is what the window shows (words paint burnt away are left out).
// Pages still being recognised are waited for in the background, with a
// progress window whose Cancel writes nothing; the file is written safely,
// so a failure or a cancel leaves an existing one as it was.
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "text/text_formats.h"

class ImageWindow;
class QAction;
class QCheckBox;
class QProgressDialog;

namespace imaging {
class FileReplacement;
}
namespace viewer {
class PageTexts;
}

namespace output {

// The type list of the dialog, one filter a format, in TextFormat order.
extern const QStringList kTextFileFilters;

// Where the text goes and in which format: a name whose extension names a
// format (txt, tsv, hocr, html, xml, in any case) is written in it; any
// other name in the format of the chosen filter, with the filter's first
// extension added when the name has none.
struct TextTarget {
    QString path;
    text::TextFormat format = text::TextFormat::Plain;
};
TextTarget textTargetFor(const QString &name, const QString &filter);

// The shown page of `window` (or every page of its file), written to
// `target` once every page's text is there. While text is missing, a
// progress window waits for it without holding up the program; the run
// ends with a message box when a page has no text, the window turns to
// another file or the file cannot be written, and silently when the user
// cancels or closes the window. Returns the waiting run, or nothing when it
// finished (or failed) at once.
class TextSaving;
TextSaving *saveText(ImageWindow *window, const TextTarget &target, bool allPages);

class TextSaving : public QObject {
    Q_OBJECT
public:
    ~TextSaving() override;
    QProgressDialog *progressWindow() const;

private:
    friend TextSaving *saveText(ImageWindow *, const TextTarget &, bool);
    TextSaving(ImageWindow *window, const TextTarget &target, std::vector<int> pages,
               std::unique_ptr<imaging::FileReplacement> file);
    // Writes the file when every page has text; false while some wait.
    bool tryFinish();
    void fail(const QString &why);
    // Cancelled, or the window closed: ends without a word, writing nothing.
    void abandon();
    void showProgress();

    QPointer<ImageWindow> window_;
    QPointer<viewer::PageTexts> texts_;
    TextTarget target_;
    QString source_; // the file whose text it is
    int generation_ = -1;
    std::vector<int> pages_;
    std::unique_ptr<imaging::FileReplacement> file_;
    QPointer<QProgressDialog> progress_;
    bool over_ = false; // written, failed or cancelled
};

// The dialog, not native, with an "All pages" tick for files of several
// pages; it does not confirm a replacement itself (the program asks).
class SaveTextDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveTextDialog(ImageWindow *window);
    QCheckBox *allPagesCheck = nullptr;

private:
    void chosen(const QString &path);
    QPointer<ImageWindow> window_;
};

// File > Save Text As for `window`: opens the dialog without blocking and
// returns it (it deletes itself when closed).
SaveTextDialog *showSaveTextDialog(ImageWindow *window);
// Keeps the entry enabled only while the window shows a page of a file.
void followSaveTextEntry(ImageWindow *window, QAction *entry);

} // namespace output
