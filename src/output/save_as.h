#pragma once
// Save As: writes the page the active image window shows, with its paint
// changes (or, with "All pages" ticked, every page of the shown file), to a
// new file or at the end of a multi-page file. The format follows the extension; the extensions the settings list,
// and numeric ones such as 001, are written as TIFF. The dialog is not modal
// and is only hidden after use, so its lists and name keep their state.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/file_lists.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ImagingControl;
class ImageWindow;

namespace shell {
struct AppState;
}

namespace output {

// A type the dialog offers: its pattern in the type list, the extension
// that selects its writer, and whether a page can be added to such a file.
struct SaveType {
    const char *pattern;
    const char *extension;
    bool appends;
};
extern const std::vector<SaveType> kSaveTypeTable;
// The entries of the type list, in order: the table's patterns, then "*.*".
extern const QStringList kSaveTypes;
// Extensions the imaging control writes in their own format.
extern const QStringList kStandardWriteExtensions;

// The name the dialog proposes for a window: nothing without a file; else
// the trimmed caption, empty without a dot, cut at its first blank.
QString proposedSaveName(const QString &caption, bool hasFile);
// The name box after choosing a type pattern such as "*.gif".
QString nameForType(const QString &name, const QString &typePattern);
// Whether the Append button shows for a name: its last three characters
// are tif, dcx, a number or one of the listed TIFF extensions.
bool appendAllowed(const QString &name, const shell::AppState &s);
// The extension Save As checks: what follows the first dot of the file
// name, lower case, trimmed; the whole file name when it has no dot.
QString saveExtension(const QString &name);
// The question asked before OK writes over an existing file; `pages` is
// what the file holds now, `written` how many pages take their place,
// `appendKeeps` whether the name allows Append instead.
QString replaceQuestion(const QString &path, int pages, int written, bool appendKeeps);
// Writes the view's image in the format its path's extension names: a TIFF
// option left on the view by an earlier write does not apply to this one,
// and stays set afterwards.
void writeByExtension(ImagingControl *view, const QString &path);

// The files of a directory that match one pattern, by name without regard to
// case. Any path is taken; a new pattern or directory reads the list again.
class SaveFileList : public platform::FileListControl {
public:
    explicit SaveFileList(QWidget *parent = nullptr);
};

// A directory (the first entry names it), its parent ("..") and its
// subdirectories. Throws imaging::Error for a directory that cannot be
// listed; moving to the same one reads it again.
class SaveDirList : public platform::DirListControl {
public:
    explicit SaveDirList(QWidget *parent = nullptr);
};

class SaveAsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveAsDialog(QWidget *parent = nullptr);

    QComboBox *typeCombo = nullptr;
    QLineEdit *fileNameEdit = nullptr;
    SaveFileList *fileList = nullptr;
    QLabel *dirLabel = nullptr;
    SaveDirList *dirList = nullptr;
    QComboBox *driveCombo = nullptr;
    QPushButton *buttons[3] = {nullptr, nullptr, nullptr}; // OK, Append, Cancel
    // Every page of the shown file rather than the page shown; offered for
    // the types that hold several pages.
    QCheckBox *allPagesCheck = nullptr;

    // The steps run when the dialog becomes active: the name box proposes
    // the file of `w`, the window a button would save.
    void activated(ImageWindow *w);
    // OK (0) and Append (1), for `w` (the buttons pass the window active when
    // they are pressed).
    void SaveImage(ImageWindow *w, int index);
    // The user's choices, also made by tests.
    void chooseType(int index);
    void chooseDrive(const QString &root);
    void fileActivated(int row);

protected:
    bool event(QEvent *e) override;

private:
    void load(); // centred, on the home folder's TIFF files
    void typeChosen(int index);
    void nameChanged();
    void directoryChanged();
    void showDirectoryFiles();
    void fillDrives();
    void selectDriveOf(const QString &path);

    // Whether the active window still shows what it did when the user last
    // looked at this dialog; if not, asks before anything is written.
    bool confirmTarget(ImageWindow *w, const QString &path, bool append, bool allPages);
    void noteShown(ImageWindow *w);

    // What the name box was last proposed for, so coming back to the dialog
    // from the same window keeps what the user typed.
    QPointer<QWidget> proposedFor_;
    QString proposedCaption_;
    // What the active window showed when the dialog was opened or last
    // became active: a button writes that, or asks.
    struct Shown {
        QPointer<ImageWindow> window;
        QString file;
        int page = -1;
        QString words; // as the question names it
    } shown_;
    bool saving_ = false; // our own boxes hand the activation back meanwhile
};

// The dialog, created on first use (parented to the master window).
SaveAsDialog &saveAsDialog();
bool saveAsDialogExists();
// File > Save Image As from `w`: shows the dialog without blocking.
void showSaveAsDialog(ImageWindow *w);
// The dialog for a window's page that is about to be left: returns when it
// closes, true when the page was written.
bool saveBeforeLeaving(ImageWindow *window);

} // namespace output
