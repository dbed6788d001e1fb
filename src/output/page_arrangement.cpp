#include "output/page_arrangement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"
#include "imaging/safe_file.h"
#include "output/pdf_text.h"
#include "output/save_as.h"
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
#include "viewer/page_navigation.h"
#include "viewer/unsaved_paint.h"
#include "viewer/view_settings.h"

using platform::runOrReport;
using platform::tryStep;

namespace output {

namespace {

const QString kInstructions = QStringLiteral(
    "Select the page that you want to move or delete.  To move the the page, press the Up or Down button.  "
    "To remove a page, press the Remove button.  To re-start choose repaint.  Press OK to confirm and execute. ");

// Becomes null by itself when Qt deletes the dialog, so it cannot dangle; closeEvent clears it
// earlier than that.
QPointer<ArrangePagesDialog> g_dialog;

imaging::Error failure(const QString &text)
{
    return imaging::Error(text.toStdString());
}

// The file's kind by its content, so a TIFF file in a folder named "dcx"
// stays a TIFF file, and a DCX file under another extension stays DCX.
bool isDcxFile(const QString &file)
{
    // A file that cannot be opened counts as not DCX, so its work files get the .tif extension.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(64);
    return imaging::sniffFormat(reinterpret_cast<const unsigned char *>(head.constData()), std::size_t(head.size()))
           == imaging::Format::Dcx;
}

QString workFile(const QString &stem, const QString &file)
{
    // The directory and the stem are joined with nothing between them, so AppDirectory has to end
    // with a separator already.
    return shell::appState().program.AppDirectory + stem
           + (isDcxFile(file) ? QStringLiteral(".dcx") : QStringLiteral(".tif"));
}

// Copies through imaging's safe replacement, so an interrupted or limited
// copy never leaves a damaged target or a stray file.
void copyReplacing(const QString &from, const QString &to)
{
    imaging::copyFileReplacing(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString());
}

// Tied to a scope, so the busy state also ends when the rewrite is cancelled or leaves through an
// exception.
struct BusyCursor {
    BusyCursor() { platform::dialogs().setBusy(true); }
    ~BusyCursor() { platform::dialogs().setBusy(false); }
};

} // namespace

QString arrangeTempFile(const QString &file)
{
    return workFile(QStringLiteral("tempimg"), file);
}
QString arrangeBackupFile(const QString &file)
{
    return workFile(QStringLiteral("saveimg"), file);
}

// ---------------------------------------------------------------- grid

PageGrid::PageGrid(QWidget *parent) : QTableWidget(0, 2, parent)
{
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

void PageGrid::setRows(int rows)
{
    // Rows() counts the header, which the table widget does not: setRows(4) makes three table
    // rows. Zero or a negative count gives an empty table.
    setRowCount(std::max(0, rows - 1));
}

void PageGrid::setCell(int row, int col)
{
    // The header and rows past the end are ignored. NoUpdate moves the current cell without
    // touching the selection, which selectPageCell sets afterwards.
    if (row >= 1 && row < Rows())
        setCurrentCell(row - 1, col, QItemSelectionModel::NoUpdate);
}

QString PageGrid::TextMatrix(int row, int col) const
{
    if (row == 0)
        return horizontalHeaderItem(col) ? horizontalHeaderItem(col)->text() : QString();
    const QTableWidgetItem *it = item(row - 1, col);
    return it ? it->text() : QString();
}

void PageGrid::setTextMatrix(int row, int col, const QString &text)
{
    // The table takes ownership of header items and cell items alike, so none of them is deleted
    // here.
    if (row == 0) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    QTableWidgetItem *it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem;
        if (col == 0) {
            // The fixed column: shown like the header, never selected.
            it->setFlags(Qt::ItemIsEnabled);
            it->setBackground(palette().button());
        } else {
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        setItem(row - 1, col, it);
    }
    it->setText(text);
}

void PageGrid::AddItem(const QString &rowText)
{
    // Read before the grid grows, this is the index of the new row: with Rows() at 3 the text goes
    // to row 3, which is table row 2.
    const int row = Rows();
    setRows(row + 1);
    const QStringList cells = rowText.split(QLatin1Char('\t'));
    // Missing texts leave empty cells, and texts beyond the last column are dropped.
    for (int c = 0; c < columnCount(); ++c)
        setTextMatrix(row, c, c < cells.size() ? cells[c] : QString());
}

void PageGrid::RemoveItem(int row)
{
    if (row >= 1 && row < Rows())
        removeRow(row - 1);
}

void PageGrid::selectPageCell()
{
    // Row() is 0 when no cell is current, as in an empty grid, and then nothing is selected.
    // Otherwise the selection goes to column 1 whichever column was current.
    const int r = Row();
    if (r >= 1)
        setCurrentCell(r - 1, 1, QItemSelectionModel::ClearAndSelect);
}

// ---------------------------------------------------------------- dialog

ArrangePagesDialog::ArrangePagesDialog(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::place;
    platform::setUpDialog(this, "ArrangePages", "Renumber/Delete Pages", 6630, 6375);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    textLabel = place<QLabel>(this, "Label1", {60, 60, 6315, 795});
    textLabel->setWordWrap(true);
    pageGrid = place<PageGrid>(this, "Pagegrid", {420, 960, 3600, 5115});
    pageGrid->setAccessibleName(QStringLiteral("Pages"));
    const char *captions[4] = {"&Up", "&Down", "&Remove", "Re&fresh"};
    for (int i = 0; i < 4; ++i) {
        rowButtons[i] = place<QPushButton>(this, platform::indexedName("Updownbutton", i),
                                           {4320, 960 + 660.0 * i, 900, 555}, captions[i]);
        rowButtons[i]->setAutoDefault(false);
        connect(rowButtons[i], &QPushButton::clicked, this, [this, i] { buttonPressed(i); });
    }
    okButton = place<QPushButton>(this, "OKButton", {5340, 960, 915, 555}, "&OK");
    okButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, [this] { RewritePageFile(); });
    // Closes without touching the file, as the window frame does.
    cancelButton = place<QPushButton>(this, "CancelButton", {5340, 1620, 915, 555}, "Cancel");
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { close(); });
    // Outside the visible area: it takes the focus so the grid never keeps it.
    utilityEdit = place<QLineEdit>(this, "Utility", {8100, 5100, 900, 300});
    utilityEdit->setAccessibleName(QStringLiteral("Focus holder"));
    connect(pageGrid, &QTableWidget::cellClicked, this, [this] { cellPicked(); });
}

void ArrangePagesDialog::bindTo(ImageWindow *w)
{
    target_ = w;
    file_ = target_ ? target_->view()->ImageFile() : QString();
    pages_ = target_ ? target_->view()->PageCount() : 0;
}

void ArrangePagesDialog::fillRows(int pages)
{
    // One row is kept while the new ones are appended and is dropped at the end. For three pages
    // Rows() goes from 2 to 5 and then to 4. With no pages only the header remains, and setCell
    // ignores the call.
    pageGrid->setRows(2);
    for (int i = 1; i <= pages; ++i)
        pageGrid->AddItem(QStringLiteral("%1\t%1").arg(i));
    pageGrid->RemoveItem(1);
    pageGrid->setCell(1, 1);
    pageGrid->selectPageCell();
}

void ArrangePagesDialog::opened(ImageWindow *w)
{
    textLabel->setText(kInstructions);
    bindTo(w);
    const int width = platform::twipsToPixelsX(1080);
    pageGrid->setColumnWidth(0, width);
    pageGrid->setColumnWidth(1, width);
    pageGrid->setTextMatrix(0, 0, QStringLiteral("Sequence"));
    pageGrid->setTextMatrix(0, 1, QStringLiteral("Page"));
    fillRows(pages_);
}

void ArrangePagesDialog::cellPicked()
{
    // Events still waiting from the click are handled first, so the selection made next is the one
    // that stays, even when the "Sequence" column was clicked.
    QCoreApplication::processEvents();
    pageGrid->selectPageCell();
    utilityEdit->setFocus();
}

void ArrangePagesDialog::buttonPressed(int index)
{
    runOrReport([&] {
        PageGrid *g = pageGrid;
        const int r = g->Row();
        const int R = g->Rows();
        auto swapPages = [g](int a, int b) {
            const QString t = g->TextMatrix(a, 1);
            g->setTextMatrix(a, 1, g->TextMatrix(b, 1));
            g->setTextMatrix(b, 1, t);
        };
        switch (index) {
        case 0:
            if (r > 1) {
                swapPages(r, r - 1);
                g->setCell(r - 1, 1);
            }
            break;
        case 1:
            if (r >= 1 && r < R - 1 && R > 2) {
                swapPages(r, r + 1);
                g->setCell(r + 1, 1);
            }
            break;
        case 2: {
            if (R < 3) {
                platform::dialogs().message(
                    QStringLiteral("Last page cannot be removed.  Use File Manager to delete file."),
                    platform::kProgramTitle, platform::Icon::None, platform::Buttons::Ok);
                break;
            }
            if (r < 1)
                break;
            const int next = r == R - 1 ? r - 1 : r;
            g->RemoveItem(r);
            PagesRemoved = 1;
            QCoreApplication::processEvents();
            for (int i = 1; i < g->Rows(); ++i)
                g->setTextMatrix(i, 0, QString::number(i));
            g->setCell(next, 0);
            break;
        }
        case 3:
            PagesRemoved = 0;
            // Refresh lists the window active when it is pressed.
            bindTo(viewer::activeWindow());
            fillRows(pages_);
            break;
        default: break;
        }
        g->selectPageCell();
    });
}

void ArrangePagesDialog::RewritePageFile()
{
    // Unlike the other steps of the dialog, a failure here is shown and the
    // file is left as it was: a page that cannot be written or a backup that
    // cannot be made must never cost the user pages of the document.
    ImageWindow *w = target_.data();
    ImagingControl *v = w ? w->view() : nullptr;
    if (!v || file_.isEmpty() || v->ImageFile() != file_ || v->PageCount() != pages_) {
        platform::dialogs().message(
            QStringLiteral("The page list no longer matches the file shown. Press Refresh to list its pages again."),
            platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
        return;
    }
    // The pages would come from the file as it was opened: written over the
    // file as it is now, they would replace what someone else put there.
    if (v->fileChanged()) {
        platform::dialogs().message(
            QStringLiteral("%1 has changed since it was opened, so its pages are not rewritten. Show a page of it "
                           "again, then press Refresh to list its pages.")
                .arg(file_),
            platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
        return;
    }
    // Rewriting steps the window through every page of the file.
    if (!viewer::mayLeavePage(w))
        return;
    const QString file = file_;
    bool done = false;
    bool cancelled = false;
    {
        BusyCursor busy;
        done = runOrReport([&] {
            pageGrid->setCell(pageGrid->Row(), 1);
            const QString temp = arrangeTempFile(file);
            if (QFile::exists(temp) && !QFile::remove(temp))
                throw failure(QStringLiteral("cannot replace the work file %1").arg(temp));
            // The pages go to the work file first, each as it is stored;
            // stopping before the copy over the document leaves the document
            // as it was, and a writer dropped uncommitted leaves no work file.
            const std::string source = QFile::encodeName(file).toStdString();
            const std::unique_ptr<imaging::Document> doc = imaging::openDocument(source);
            const int R = pageGrid->Rows();
            std::vector<int> order;
            order.reserve(std::size_t(R));
            for (int i = 1; i < R; ++i)
                order.push_back(shell::wholeNumber(pageGrid->TextMatrix(i, 1)) - 1);
            // A PDF stays a PDF, with the text known for its pages.
            const bool pdf = doc->format() == imaging::Format::Pdf;
            const imaging::Format format = pdf               ? imaging::Format::Pdf
                                           : isDcxFile(file) ? imaging::Format::Dcx
                                                             : imaging::Format::Tiff;
            const std::unique_ptr<imaging::PageWriter> writer =
                imaging::beginWrite(QFile::encodeName(temp).toStdString(), format,
                                    pdf ? pdfWriteOptions(source, order, false) : imaging::WriteOptions());
            const auto progress = platform::dialogs().progress(
                QStringLiteral("Writing the pages of %1 in their new order...").arg(file), R - 1);
            for (int i = 1; i < R; ++i) {
                if (!progress->advance(i - 1)) {
                    cancelled = true;
                    return;
                }
                pageGrid->setCell(i, 1);
                writer->addPage(*doc, order[std::size_t(i - 1)]);
            }
            writer->commit();
            if (PagesRemoved == 1)
                copyReplacing(file, arrangeBackupFile(file));
            // A failed copy keeps the work file: it holds the new order.
            copyReplacing(temp, file);
            // The document now holds what the work file did: no second copy
            // of it stays behind.
            QFile::remove(temp);
        });
    }
    if (!done || cancelled)
        return;
    PagesRemoved = 0;
    // The window shows the file as it now is, so its page count, page
    // status and page steps follow the new order.
    const bool active = viewer::activeWindow() == w;
    auto &s = shell::appState();
    tryStep([&] { v->setImageFile(file); });
    w->setOriginMemo(QString());
    if (active)
        viewer::RefreshPageStatus(w);
    tryStep([&] {
        v->setFitMode(v->ImageKind() == imaging::ImageKind::Vector ? imaging::FitMode::Window : s.settings.FitOption);
    });
    tryStep([&] { viewer::ApplyViewSettings(v); });
    tryStep([&] { viewer::ApplyUnsquash(v); });
    tryStep([&] { v->Display(); });
    if (active)
        tryStep([w] { viewer::RebuildPageCaption(w); });
    close();
}

void ArrangePagesDialog::closeEvent(QCloseEvent *e)
{
    // The base class settles whether the close is accepted, so the test below has to follow it.
    QDialog::closeEvent(e);
    // Closed means gone: the next opening builds a new dialog even before
    // this one is deleted.
    if (e->isAccepted() && g_dialog == this)
        g_dialog.clear();
}

ImageWindow *ArrangePagesDialog::target() const
{
    // Null once the image window has been destroyed.
    return target_.data();
}

ArrangePagesDialog *arrangePagesDialog()
{
    return g_dialog.data();
}

void showArrangePages(ImageWindow *w)
{
    if (!g_dialog)
        g_dialog = new ArrangePagesDialog(viewer::imageWindowHost());
    g_dialog->opened(w);
    g_dialog->show();
    g_dialog->raise();
    g_dialog->activateWindow();
}

} // namespace output
