#pragma once
// The file, directory and drive list controls the program's file dialogs
// are built from. What a list shows (which names, in which order) and how
// strict it is about directories is up to the dialog that owns it.
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The names a file list shows for a directory and a pattern.
using FileNameLister = std::function<QStringList(const QString &directory, const QString &pattern)>;
// The subdirectory names a directory list shows, in display order.
using DirNameLister = std::function<QStringList(const QString &directory)>;
// Throws (with a message for the user) when a directory cannot be shown.
using DirectoryCheck = std::function<void(const QString &directory)>;

struct FileListOptions {
    FileNameLister names;
    // Unset: a path is taken as given, without cleaning it.
    DirectoryCheck check;
    // Whether moving to the directory already shown reads it again.
    bool rereadSamePath = false;
    // Whether a new pattern reads the directory again at once.
    bool patternRereads = false;
};

// The file list: the names in its directory that match its pattern, and a
// selection index (-1 when nothing is selected).
class FileListControl : public QListWidget {
    Q_OBJECT
public:
    explicit FileListControl(FileListOptions options, QWidget *parent = nullptr);
    QString path() const { return path_; }
    void setPath(const QString &directory);
    QString pattern() const { return pattern_; }
    void setPattern(const QString &patternList);
    // Re-reads the directory; the selection becomes none.
    void refresh();
    // The selected entry; a current entry that is not selected is none.
    int listIndex() const
    {
        const QListWidgetItem *it = currentItem();
        return it && it->isSelected() ? currentRow() : -1;
    }
    // Selects entry i (-1: none). Selecting an entry is a click on it.
    // Throws imaging::Error for an index the list does not have.
    void setListIndex(int i);
    int listCount() const { return count(); }
    QString entry(int i) const;

signals:
    // Entry i was clicked or selected.
    void entryClicked(int i);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FileListOptions options_;
    QString path_;
    QString pattern_ = QStringLiteral("*.*");
};

struct DirListOptions {
    DirNameLister names;
    DirectoryCheck check;
    bool rereadSamePath = false;
    // Whether the first entry names the directory itself (opening it does nothing).
    bool headerEntry = false;
};

// The directory list: the current directory, its parent ("..") and its
// subdirectories. Opening an entry moves there and signals pathChanged; a
// click only signals entryClicked.
class DirListControl : public QListWidget {
    Q_OBJECT
public:
    explicit DirListControl(DirListOptions options, QWidget *parent = nullptr);
    QString path() const { return path_; }
    // Throws what the check throws when the directory cannot be shown.
    void setPath(const QString &directory);
    void refresh();

signals:
    void pathChanged();
    void entryClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    DirListOptions options_;
    QString path_;
};

// The drive list's entries: the root directories of the mounted volumes
// that are ready, each once, in the order the system reports them.
QStringList mountedVolumeRoots();

} // namespace platform
