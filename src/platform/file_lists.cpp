#include "platform/file_lists.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>

#include <string>

#include "imaging/error.h"
#include "platform/steps.h"

namespace platform {

namespace {

// Enter on a list activates its current entry and goes no further: passed
// on, it would press the dialog's default button as well (a second OK, or a
// complaint about the missing selection right after moving into a
// directory). A list without a current entry leaves Enter to the dialog.
bool activateOnEnter(QListWidget *list, QKeyEvent *event)
{
    QListWidgetItem *it = list->currentItem();
    if (!it || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    emit list->itemActivated(it);
    event->accept();
    return true;
}

} // namespace

// ------------------------------------------------------------ file list

FileListControl::FileListControl(FileListOptions options, QWidget *parent)
    : QListWidget(parent), options_(std::move(options))
{
    setAccessibleName(QStringLiteral("Files"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true); // long directories lay out at once
    // Only a selected entry counts: focus alone (Tab into the list) makes the
    // first entry current without selecting it, and must not overwrite the
    // name the user typed.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (const int i = listIndex(); i >= 0)
            emit entryClicked(i);
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) {
        if (it->isSelected())
            emit entryClicked(row(it));
    });
}

void FileListControl::setPath(const QString &directory)
{
    QString clean = directory;
    if (options_.check) {
        options_.check(directory);
        clean = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    }
    if (clean == path_ && !options_.rereadSamePath)
        return;
    path_ = clean;
    refresh();
}

void FileListControl::setPattern(const QString &patternList)
{
    pattern_ = patternList;
    if (options_.patternRereads)
        refresh();
}

void FileListControl::refresh()
{
    setUpdatesEnabled(false);
    clear();
    if (!path_.isEmpty() && options_.names)
        addItems(options_.names(path_, pattern_));
    setCurrentRow(-1);
    setUpdatesEnabled(true);
}

void FileListControl::setListIndex(int i)
{
    if (i < -1 || i >= count())
        throw imaging::Error("invalid list index " + std::to_string(i) + ": the list has " + std::to_string(count())
                             + " entries");
    if (i == -1) {
        setCurrentRow(-1);
        clearSelection();
        return;
    }
    // Selecting the entry that is already selected is still a click.
    if (listIndex() == i)
        emit entryClicked(i);
    else
        setCurrentRow(i);
}

QString FileListControl::entry(int i) const
{
    const QListWidgetItem *it = item(i);
    return it ? it->text() : QString();
}

void FileListControl::keyPressEvent(QKeyEvent *event)
{
    if (!activateOnEnter(this, event))
        QListWidget::keyPressEvent(event);
}

// ------------------------------------------------------------ directory list

DirListControl::DirListControl(DirListOptions options, QWidget *parent)
    : QListWidget(parent), options_(std::move(options))
{
    setAccessibleName(QStringLiteral("Directories"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem *it) {
        if (options_.headerEntry && row(it) == 0)
            return; // the directory itself
        const QString name = it->text();
        const QString target =
            name == QLatin1String("..") ? QFileInfo(path_).dir().absolutePath() : QDir(path_).absoluteFilePath(name);
        tryStep([&] { setPath(target); });
    });
    connect(this, &QListWidget::itemClicked, this, [this] { emit entryClicked(); });
}

void DirListControl::setPath(const QString &directory)
{
    if (options_.check)
        options_.check(directory);
    const QString clean = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const bool changed = clean != path_;
    if (!changed && !options_.rereadSamePath)
        return;
    path_ = clean;
    refresh();
    if (changed)
        emit pathChanged();
}

void DirListControl::refresh()
{
    clear();
    if (path_.isEmpty())
        return;
    // A header entry names the directory itself, so the list shows where a
    // file will go.
    if (options_.headerEntry)
        addItem(QDir::toNativeSeparators(path_));
    if (!QDir(path_).isRoot())
        addItem(QStringLiteral(".."));
    if (options_.names)
        addItems(options_.names(path_));
}

void DirListControl::keyPressEvent(QKeyEvent *event)
{
    if (!activateOnEnter(this, event))
        QListWidget::keyPressEvent(event);
}

// ------------------------------------------------------------ drive list

QStringList mountedVolumeRoots()
{
    QStringList roots;
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !roots.contains(v.rootPath()))
            roots << v.rootPath();
    return roots;
}

} // namespace platform
