#pragma once
// The program's own Open dialog: drive, directory, file-type filter and file.
// It is created once and only hidden afterwards, so its lists, pattern and
// selection persist; directory browsing walks the very same file list.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/file_lists.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace navigation {

// The eleven entries of the type list, in order, and the graphics pattern
// of entry 0 (with its one blank after the jpg pattern).
extern const QStringList kTypeEntries;
extern const QString kGraphicsPattern;

// Whether a file name matches a pattern list: wildcard patterns (* and ?)
// separated by ";", compared without regard to case. Blanks around each
// pattern are ignored; "*.*" and a trailing ".*" also take names without a
// dot; an empty pattern list matches every name.
bool matchesPattern(const QString &name, const QString &patternList);

// The names of the plain files of `directory` that match `patternList`, in
// name order (letter case ignored, then exact order as a tie-break).
QStringList listMatchingFiles(const QString &directory, const QString &patternList);

// A directory and a file name joined with one separator between them.
QString joinPath(const QString &directory, const QString &name);

// The Open dialog's file list: the files of its directory that match its
// pattern (see listMatchingFiles). A directory that does not exist throws
// imaging::Error; the one already shown changes nothing; a new pattern
// takes effect at the next refresh.
class OpenFileList : public platform::FileListControl {
public:
    explicit OpenFileList(QWidget *parent = nullptr);
};

// The directory list: the current directory's parent and subdirectories.
// Throws imaging::Error for a directory that does not exist.
class OpenDirList : public platform::DirListControl {
public:
    explicit OpenDirList(QWidget *parent = nullptr);
};

class OpenDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the creation steps: centred, type list on "All Files(*.*)", the
    // start directory from the settings file.
    explicit OpenDialog(QWidget *parent = nullptr);

    QLineEdit *fileNameEdit = nullptr;
    OpenFileList *fileList = nullptr;
    QComboBox *typeCombo = nullptr;
    OpenDirList *dirList = nullptr;
    QLabel *dirLabel = nullptr;
    QComboBox *driveCombo = nullptr;
    QPushButton *buttons[2] = {nullptr, nullptr}; // OK, Cancel

    // The user's actions, also run by other commands and tests.
    void chooseType(int index); // selects entry `index` of typeCombo
    void chooseDrive(const QString &root);
    void ok();
    void cancel() { hide(); }
    // Reads the folder's files again, keeping the selected one where it is still there.
    void rereadFiles();

    // The path that OK would hand on: dirList's path, a separator and fileNameEdit.
    QString chosenPath() const;
    // Set by OK when it handed a file on; Cancel leaves it false.
    bool chosen_ = false;

private:
    void load(); // the creation steps
    void typeChosen(int index);
    void directoryChanged();
    void directoryClicked();
    void showDirectoryFiles();
    void fillDrives();
};

// The dialog, created on first reference (parented to the master window).
OpenDialog &openDialog();
// Whether it has been created yet.
bool openDialogExists();
// Shows the dialog modally; returns when it is hidden again, true when OK
// chose a file (in PendingFile), false after Cancel.
bool showOpenDialog();
// Sets the file list's selection to none, so browsing starts next from the
// active window's file. A dialog not yet created has no selection to clear.
void clearOpenDialogSelection();

} // namespace navigation
