#pragma once
// Renumber/Delete Pages: the pages of the multi-page file in the active
// image window listed in a grid, moved up and down or dropped, and the file
// rewritten in the new order. Nothing touches the file before OK (Cancel
// closes the dialog); a rewrite that drops pages first keeps a copy of the
// old file in the program directory.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTableWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class ImageWindow;

namespace output {

// The work files in the program directory: the new file while it is
// written, and the copy of the old file kept when pages were dropped. Their
// extension follows the kind of the file being rewritten (dcx for DCX files,
// tif otherwise).
QString arrangeTempFile(const QString &file);
QString arrangeBackupFile(const QString &file);

// The page grid: row 0 is the fixed header ("Sequence", "Page"), rows 1 to
// n the pages of the new file; column 0 is fixed and holds the position,
// column 1 the page number in the file's present order.
class PageGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit PageGrid(QWidget *parent = nullptr);
    int Rows() const { return rowCount() + 1; }
    void setRows(int rows);
    int Row() const { return currentRow() + 1; }
    int Col() const { return currentColumn() < 0 ? 0 : currentColumn(); }
    // Makes (row, col) current; rows count from 1 as in Rows().
    void setCell(int row, int col);
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString &text);
    // Adds a row at the end from tab-separated cell texts.
    void AddItem(const QString &rowText);
    void RemoveItem(int row);
    // The "Page" cell of the current row alone is selected.
    void selectPageCell();
};

class ArrangePagesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ArrangePagesDialog(QWidget *parent = nullptr);

    QLabel *textLabel = nullptr;
    PageGrid *pageGrid = nullptr;
    QPushButton *rowButtons[4] = {nullptr, nullptr, nullptr, nullptr}; // Up, Down, Remove, Refresh
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLineEdit *utilityEdit = nullptr;

    short PagesRemoved = 0;

    // Lists the pages of the file shown in `w`.
    void opened(ImageWindow *w);
    // The four buttons: 0 Up, 1 Down, 2 Remove, 3 Refresh.
    void buttonPressed(int index);
    // OK: rewrites the file in the grid's order.
    void RewritePageFile();
    // The user picked a cell of the grid.
    void cellPicked();

    // The window whose file the grid lists.
    ImageWindow *target() const;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void fillRows(int pages);
    void bindTo(ImageWindow *w);

    QPointer<ImageWindow> target_;
    QString file_;
    int pages_ = 0;
};

// The dialog while it is open, else null.
ArrangePagesDialog *arrangePagesDialog();
// File > Renumber/Delete Pages from `w`: shows the dialog without blocking,
// listing the window's pages (created anew after it was closed).
void showArrangePages(ImageWindow *w);

} // namespace output
