#pragma once
// The program's own Open dialog: drive, directory, file-type filter and file.
// It is created once and only hidden afterwards, so its lists, pattern and
// selection persist; directory browsing walks the very same file list.
#include <QDialog>
#include <QListWidget>
#include <QString>
#include <QStringList>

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

// The file list: the names of the files in its directory that match its
// pattern, and a selection index (-1 when nothing is selected).
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);
    QString path() const { return path_; }
    // A new directory re-reads the list; the same one changes nothing.
    // Throws imaging::Error when the directory does not exist.
    void setPath(const QString &directory);
    QString pattern() const { return pattern_; }
    void setPattern(const QString &patternList) { pattern_ = patternList; }
    // Re-reads the directory; the selection becomes none.
    void refresh();
    // The selected entry; a current entry that is not selected is none.
    int listIndex() const
    {
        const QListWidgetItem *it = currentItem();
        return it && it->isSelected() ? currentRow() : -1;
    }
    // Selects entry i (-1: none). Selecting an entry is a click on it.
    void setListIndex(int i);
    int listCount() const { return count(); }
    QString entry(int i) const;

signals:
    // Entry i was clicked or selected.
    void entryClicked(int i);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString path_;
    QString pattern_ = QStringLiteral("*.*");
};

// The directory list: the current directory, its parent and its
// subdirectories. Moving it to another directory signals pathChanged.
class DirList : public QListWidget {
    Q_OBJECT
public:
    explicit DirList(QWidget *parent = nullptr);
    QString path() const { return path_; }
    // Throws imaging::Error when the directory does not exist.
    void setPath(const QString &directory);
    void refresh();

signals:
    void pathChanged();
    // The list's other notification: an entry was clicked, the path stays.
    void entryClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString path_;
};

class Openfile : public QDialog {
    Q_OBJECT
public:
    // Runs the creation steps: centred, type list on "All Files(*.*)", the
    // start directory from the settings file.
    explicit Openfile(QWidget *parent = nullptr);

    QLineEdit *Filebox = nullptr;
    FileList *File1 = nullptr;
    QComboBox *Typebox = nullptr;
    DirList *Dir1 = nullptr;
    QLabel *Dirlabel = nullptr;
    QComboBox *Drive1 = nullptr;
    QPushButton *Thebutton[2] = {nullptr, nullptr}; // OK, Cancel

    // The user's actions, also run by other commands and tests.
    void chooseType(int index);  // selects entry `index` of Typebox
    void chooseDrive(const QString &root);
    void ok();
    void cancel() { hide(); }

    // The path that OK would hand on: Dir1's path, a separator and Filebox.
    QString chosenPath() const;

private:
    void typeChosen(int index);
    void directoryChanged();
    void directoryClicked();
    void showDirectoryFiles();
    void fillDrives();
};

// The dialog, created on first reference (parented to the master window).
Openfile &OpenDialog();
// Whether it has been created yet.
bool OpenDialogExists();
// Shows the dialog modally; returns when it is hidden again.
void ShowOpenDialog();
// Sets the file list's selection to none, so browsing starts next from the
// active window's file. A dialog not yet created has no selection to clear.
void ClearOpenDialogSelection();

} // namespace navigation
