#include "output/printing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "imaging/error.h"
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

using imaging::Error;
using platform::tryStep;
using shell::appState;

namespace output {

// ------------------------------------------------------------ the printer

namespace {

constexpr int kLabelHeight = 300; // twips

PrintSetupFunction g_setup;
std::optional<QLocale::MeasurementSystem> g_measurement;

void realPrintSetup(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    // The pages to print are chosen in our own dialog.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.exec();
}

} // namespace

namespace {

QPrinter *g_printer = nullptr;

// A print engine whose start failed halfway (a PDF printer with no file to
// write, say) stays active and refuses every later change, Printer Setup's
// too. A fresh printer with the same choices takes its place.
void renewPrinterIfStuck()
{
    QPrinter &old = currentPrinter();
    if (old.printerState() != QPrinter::Active || old.paintingActive())
        return;
    auto *fresh = new QPrinter(QPrinter::HighResolution);
    if (!old.printerName().isEmpty())
        fresh->setPrinterName(old.printerName());
    fresh->setOutputFormat(old.outputFormat());
    if (!old.outputFileName().isEmpty())
        fresh->setOutputFileName(old.outputFileName());
    fresh->setPageLayout(old.pageLayout());
    fresh->setColorMode(old.colorMode());
    fresh->setCopyCount(old.copyCount());
    fresh->setCollateCopies(old.collateCopies());
    fresh->setDuplex(old.duplex());
    fresh->setFullPage(old.fullPage());
    fresh->setDocName(old.docName());
    delete g_printer;
    g_printer = fresh;
}

} // namespace

QPrinter &currentPrinter()
{
    if (!g_printer)
        g_printer = new QPrinter(QPrinter::HighResolution);
    return *g_printer;
}

void setPrintSetupDialog(PrintSetupFunction f)
{
    g_setup = std::move(f);
}

void setMeasurementSystemOverride(std::optional<QLocale::MeasurementSystem> m)
{
    g_measurement = m;
}

int systemMeasure()
{
    const QLocale::MeasurementSystem m = g_measurement.value_or(QLocale::system().measurementSystem());
    return m == QLocale::MetricSystem ? 0 : 1;
}

// ------------------------------------------------------------ helpers

namespace {

constexpr double kTwipsPerPoint = 20.0;
constexpr int kDialogWidth = 5520; // twips
constexpr int kHeightSinglePage = 3120; // twips, without the Pages frame
constexpr int kHeightWithPages = 4120;

// A whole text that is a number (blanks around it allowed), as the boxes
// must hold; nothing otherwise.
std::optional<double> numberOf(const QString &text)
{
    const QString t = shell::trimBlanks(text);
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double requireNumber(const QString &text, const char *box)
{
    const std::optional<double> v = numberOf(text);
    if (!v)
        throw Error(std::string("the box \"") + box + "\" holds no number");
    return *v;
}

// Real values going into whole-number fields: nearest, halves to even; a
// value out of range (an empty page, a wild scale) becomes 0 or the limit
// instead of undefined behaviour.
long long whole(double v)
{
    if (!std::isfinite(v))
        return 0;
    constexpr double lim = double(std::numeric_limits<int>::max());
    return shell::roundHalfEven(std::clamp(v, -lim, lim));
}

// "##.00": two decimals, no leading zero below 1.
QString twoDecimals(double v)
{
    QString s = QString::number(v, 'f', 2);
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    return s;
}

QPointer<PrintDialog> g_dialog;

} // namespace

// ------------------------------------------------------------ the dialog

PrintDialog::PrintDialog(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::caption, platform::place, platform::placeEditableCombo;
    platform::setUpDialog(this, "frmPrint", "Print Image");
    setAttribute(Qt::WA_DeleteOnClose);

    scaleFrame = place<QGroupBox>(this, "Scaleframe", {120, 60, 3240, 1260}, "Scale Options");
    scaleToFitBox = place<QCheckBox>(scaleFrame, "Optbox", {150, 330, 2400, 330}, "Scale-to-Fit");
    caption(scaleFrame, "Scale (%)", {150, 795, 1050, kLabelHeight});
    scaleCombo = placeEditableCombo(scaleFrame, "Scaleval", {1260, 750, 1200, 390}, "Scale (%)");

    offsetFrame = place<QGroupBox>(this, "Offsetframe", {120, 1410, 3240, 1260}); // titled with the unit below
    caption(offsetFrame, "Left ", {150, 375, 600, kLabelHeight});
    offsetXEdit = place<QLineEdit>(offsetFrame, "OffsetX", {780, 330, 1200, 360});
    offsetXEdit->setAccessibleName(QStringLiteral("Left offset"));
    caption(offsetFrame, "Top ", {150, 825, 600, kLabelHeight});
    offsetYEdit = place<QLineEdit>(offsetFrame, "OffsetY", {780, 780, 1200, 360});
    offsetYEdit->setAccessibleName(QStringLiteral("Top offset"));

    pageFrame = place<QGroupBox>(this, "Pageframe", {120, 2760, kDialogWidth - 240, 1260}, "Pages");
    const char *pageLabels[2] = {"From:", "To:"}, *pageNames[2] = {"From page", "To page"};
    for (int k = 0; k < 2; ++k) {
        caption(pageFrame, pageLabels[k], {150 + k * 2520.0, 510, 600, kLabelHeight});
        pageCombos[k] = placeEditableCombo(pageFrame, platform::indexedName("Pagebox", k),
                                           {780 + k * 2520.0, 450, 1200, 390}, pageNames[k]);
        pageCombos[k]->setMaxVisibleItems(12);
    }

    place<QPushButton>(this, {{&okButton, "bOK", {3540, 150, 1860, 450}, "O&K Print"},
                              {&cancelButton, "bCancel", {3540, 750, 1860, 450}, "&Cancel"},
                              {&setupButton, "bSetupPrn", {3540, 1350, 1860, 450}, "Printer Setup"},
                              {&stopButton, "Stopbutton", {3540, 1950, 1860, 450}, "STOP"}});
    for (QPushButton *b : {okButton, cancelButton, setupButton, stopButton})
        b->setAutoDefault(false);
    okButton->setDefault(true);

    connect(okButton, &QPushButton::clicked, this, [this] { PrintPages(viewer::activeWindow()); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { close(); });
    connect(setupButton, &QPushButton::clicked, this, [this] { printerSetup(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { StopRequested = 1; });
    connect(scaleToFitBox, &QCheckBox::toggled, this, [this](bool on) { scaleCombo->setEnabled(!on); });
    offsetXEdit->installEventFilter(this);
    offsetYEdit->installEventFilter(this);
    for (QComboBox *box : pageCombos) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }

    load();
}

void PrintDialog::load()
{
    auto &s = appState();
    setWindowState(Qt::WindowNoState);
    offsetXEdit->setText(shell::decimal(s.settings.PrintLeftOffset));
    offsetYEdit->setText(shell::decimal(s.settings.PrintTopOffset));
    if (systemMeasure() == 1) {
        offsetFrame->setTitle(QStringLiteral("Offset Options (inches)"));
        UnitTwips = 1440;
    } else {
        offsetFrame->setTitle(QStringLiteral("Offset Options (cm)"));
        UnitTwips = 576;
    }
    for (std::size_t i = 0; i < s.settings.MagnificationList.size() && i < 10; ++i) {
        if (s.settings.MagnificationList[i].isEmpty())
            break;
        scaleCombo->addItem(s.settings.MagnificationList[i]);
    }
    tryStep([this] { fillScaleProposal(viewer::activeWindow()); });
    scaleToFitBox->setChecked(s.settings.PrintScaleToFit);
    scaleCombo->setEnabled(!scaleToFitBox->isChecked());
    setFixedSize(platform::twipsToPixelsX(kDialogWidth), platform::twipsToPixelsY(kHeightWithPages));
}

PrintDialog::~PrintDialog() = default;

void PrintDialog::fillScaleProposal(ImageWindow *w)
{
    if (!w)
        throw Error("no image window is active");
    ImagingControl *v = w->view();
    QString text;
    if (v->ResolutionX() != 0) {
        // Printed at the page's own size on a 100 dpi sheet scale.
        text = QString::number(static_cast<long long>(std::trunc(100.0 / v->ResolutionX() * 100.0)));
    } else if (v->FitMode() == imaging::FitMode::Off) {
        text = shell::decimalWithBlank(shell::viewState().Magnification);
    } else {
        if (v->ImageWidth() == 0)
            throw Error("the view shows no image");
        const double tpp = platform::screenMetrics().twipsPerPixelX;
        const double widthTwips = platform::pixelsToTwipsX(v->width());
        text = twoDecimals(widthTwips / tpp / v->ImageWidth() * 100.0);
    }
    scaleCombo->setCurrentText(text);
}

void PrintDialog::activated(ImageWindow *w)
{
    const auto &s = appState();
    // Fresh lists: the activation that follows this (showing) needs no other.
    rebuildOnActivate_ = false;
    for (QComboBox *box : pageCombos)
        box->clear();
    int n = 0;
    if (s.query.QueryBrowsing)
        n = s.query.QueryImageLast + 1;
    else if (w)
        n = w->view()->PageCount();
    if (n <= 1) {
        for (QComboBox *box : pageCombos) {
            box->addItem(QStringLiteral("1"));
            box->setCurrentIndex(0);
        }
        pageFrame->hide();
        setFixedSize(width(), platform::twipsToPixelsY(kHeightSinglePage));
        return;
    }
    const int listed = std::min(n, 99);
    for (QComboBox *box : pageCombos)
        for (int i = 1; i <= listed; ++i)
            box->addItem(QString::number(i));
    if (shell::hasOptionWord(s, u"printall")) {
        pageCombos[0]->setCurrentIndex(0);
        pageCombos[1]->setCurrentIndex(listed - 1);
    } else {
        // The view's page, also while browsing the query list; a page past
        // the list leaves the box empty, as an index without an entry does.
        const int current = w ? w->view()->CurrentPage() : 0;
        for (QComboBox *box : pageCombos) {
            box->setCurrentIndex(current < listed ? current : -1);
            if (current >= listed)
                box->setEditText(QString());
        }
    }
    pageFrame->show();
    setFixedSize(width(), platform::twipsToPixelsY(kHeightWithPages));
}

bool PrintDialog::event(QEvent *e)
{
    // The page lists follow the window active whenever the dialog becomes
    // active again, also after another program had the focus (the database
    // may have sent a new file meanwhile). Only coming back from a box the
    // dialog opened itself keeps what the user typed.
    if (e->type() == QEvent::WindowDeactivate) {
        rebuildOnActivate_ = ownBoxes_ == 0;
    } else if (e->type() == QEvent::WindowActivate) {
        if (rebuildOnActivate_ && ownBoxes_ == 0)
            activated(viewer::activeWindow());
        rebuildOnActivate_ = true;
    }
    return QDialog::event(e);
}

bool PrintDialog::eventFilter(QObject *watched, QEvent *e)
{
    // Enter in a page list ends the typing there; it does not press the
    // default button and start printing pages not yet chosen.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        for (QComboBox *box : pageCombos)
            if ((watched == box || watched == box->lineEdit()) && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                if (box == pageCombos[0])
                    pageCombos[1]->setFocus(Qt::TabFocusReason);
                return true;
            }
    }
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && (box == offsetXEdit || box == offsetYEdit)) {
        if (e->type() == QEvent::FocusIn) {
            // After the focus has settled, or the click that gave it would
            // place the cursor and undo the selection.
            QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
        } else if (e->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(e)->reason();
            // A window switch or a popup is not leaving the box.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
                && !shell::trimBlanks(box->text()).isEmpty() && !numberOf(box->text())) {
                ++ownBoxes_;
                platform::dialogs().message(QStringLiteral("Invalid number"), platform::kProgramTitle,
                                            platform::Icon::Exclamation, platform::Buttons::Ok);
                --ownBoxes_;
                box->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void PrintDialog::closeEvent(QCloseEvent *e)
{
    // Closing in the middle of a run stops it after the page being printed;
    // the run closes the dialog when it has ended the document.
    if (running_) {
        StopRequested = 1;
        closeAfterRun_ = true;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void PrintDialog::printerSetup()
{
    QWidget *parent = viewer::activeWindow();
    if (!parent)
        parent = this;
    ++ownBoxes_;
    if (g_setup)
        g_setup(currentPrinter(), parent);
    else
        realPrintSetup(currentPrinter(), parent);
    --ownBoxes_;
}

namespace {

// The sheets of one print run. A sheet starts when the first page goes on
// it, so ending after the last page leaves no empty sheet behind, and a run
// that prints nothing sends nothing.
class PrintJob {
public:
    explicit PrintJob(QPrinter &printer) : printer_(printer) {}
    ~PrintJob() { end(); }

    QPainter &startSheet()
    {
        if (!painter_) {
            painter_ = std::make_unique<QPainter>();
            if (!painter_->begin(&printer_)) {
                painter_.reset();
                // Without a print system Qt offers only a PDF file, named in Printer Setup.
                if (printer_.outputFormat() == QPrinter::PdfFormat && printer_.outputFileName().isEmpty())
                    throw Error("no printer is chosen; choose one with Printer Setup");
                throw Error("the printer cannot be used");
            }
        } else if (!printer_.newPage()) {
            throw Error("the printer refused a new page");
        }
        painter_->resetTransform();
        // Twips, so the destination rectangle is in the run's units.
        const double perTwip = printer_.resolution() / 1440.0;
        painter_->scale(perTwip, perTwip);
        return *painter_;
    }
    void end()
    {
        if (painter_)
            painter_->end();
        painter_.reset();
    }
    // The run's last sheet is out. Qt's PDF engine does not report failed
    // writes, so a full disk would leave a cut-off file that looks printed:
    // a file without the PDF's closing line is removed and the run fails.
    void complete()
    {
        const bool started = painter_ != nullptr;
        end();
        const QString file = printer_.outputFileName();
        if (!started || printer_.outputFormat() != QPrinter::PdfFormat || file.isEmpty())
            return;
        QFile f(file);
        const bool whole =
            f.open(QIODevice::ReadOnly) && f.size() > 16 && f.seek(f.size() - 16) && f.read(16).contains("%%EOF");
        f.close();
        if (whole)
            return;
        if (QFileInfo(file).isFile())
            QFile::remove(file);
        throw Error("cannot write " + file.toStdString() + ": the file could not be written whole (is the disk full?)");
    }

private:
    QPrinter &printer_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace

void PrintDialog::PrintPages(ImageWindow *window)
{
    if (running_)
        return;
    auto &s = appState();
    QPointer<PrintDialog> self(this);
    QPointer<ImageWindow> w = window;
    QPointer<ImagingControl> v = w ? w->view() : nullptr;
    running_ = true;
    okButton->setEnabled(false);
    setupButton->setEnabled(false);
    bool busy = false;
    bool completed = false;
    auto finish = [&] {
        if (v)
            v->setDestDeviceContext(nullptr);
        if (busy)
            platform::dialogs().setBusy(false);
        if (!self)
            return;
        running_ = false;
        okButton->setEnabled(true);
        setupButton->setEnabled(true);
    };
    {
        PrintJob job(currentPrinter());
        try {
            QPrinter &printer = currentPrinter();
            const double tpp = platform::screenMetrics().twipsPerPixelX;
            StopRequested = 0;
            const QRectF printable = printer.pageRect(QPrinter::Point);
            const double PW = printable.width() * kTwipsPerPoint;
            const double PH = printable.height() * kTwipsPerPoint;

            long long first = whole(requireNumber(pageCombos[0]->currentText(), "From:")) - 1;
            long long last = whole(requireNumber(pageCombos[1]->currentText(), "To:")) - 1;
            if (!w)
                throw Error("no image window is active");
            const bool query = s.query.QueryBrowsing;
            if (query) {
                last = std::min<long long>(last, s.query.QueryImageLast);
            } else if (v->PageCount() < 2) {
                first = last = 0;
            } else {
                last = std::min<long long>(last, v->PageCount() - 1);
            }
            first = std::max(0LL, first);
            last = std::max(0LL, last);

            // The run shows each page it prints: paint on the page shown is
            // asked about first, as on every other way off the page.
            const bool leavesPage = query || (v->PageCount() > 1 && (first != last || first != v->CurrentPage()));
            if (leavesPage && first <= last && !viewer::mayLeavePage(w)) {
                job.end();
                finish();
                return;
            }

            for (long long i = first; i <= last; ++i) {
                QCoreApplication::processEvents();
                if (!self || !w)
                    throw Error(self ? "the image window has closed" : "the print dialog has closed");
                if (StopRequested == 1) {
                    StopRequested = 0;
                    break;
                }
                const auto showPage = [&] {
                    viewer::RefreshPageStatus(w);
                    viewer::ApplyViewSettings(v);
                    viewer::ApplyUnsquash(v, false);
                    v->Display();
                    QCoreApplication::processEvents();
                    if (!self || !w)
                        throw Error(self ? "the image window has closed" : "the print dialog has closed");
                };
                if (query) {
                    if (i >= static_cast<long long>(s.query.QueryImageList.size()))
                        throw Error("the query image list has no entry " + std::to_string(i + 1));
                    v->setImageFile(s.query.QueryImageList[std::size_t(i)]);
                    showPage();
                    w->setCaption(v->ImageFile() + QStringLiteral("  (") + QString::number(i + 1)
                                  + QStringLiteral(" of ") + QString::number(last + 1) + QStringLiteral(")"));
                } else if (v->PageCount() > 1 && v->CurrentPage() != i) {
                    v->setCurrentPage(int(i));
                    showPage();
                    w->setCaption(v->ImageFile() + QStringLiteral(" Page ") + QString::number(v->CurrentPage() + 1));
                }

                // The image at its screen size, one pixel width in twips each way.
                const double wt = tpp * v->ImageWidth();
                const double ht = tpp * v->ImageHeight();
                const long long L = whole(shell::leadingNumber(offsetXEdit->text()) * UnitTwips);
                const long long T = whole(shell::leadingNumber(offsetYEdit->text()) * UnitTwips);
                double pw, ph;
                // Rows of a page whose resolutions differ print taller or
                // shorter than its columns (see the bottom edge below).
                double rx = v->ResolutionX(), ry = v->ResolutionY();
                if (const double unitless = v->unitlessRatio(); rx == 0 && ry == 0 && unitless > 0) {
                    // Pixels of a known shape but no size print in that shape.
                    rx = unitless;
                    ry = 1;
                }
                const double rowStretch = rx == ry || s.view.UnsquashSetting != 0 || ry == 0 ? 1.0 : rx / ry;
                if (scaleToFitBox->isChecked()) {
                    // The page fits in what the offsets leave of the
                    // printable area, so nothing is cut off at the bottom.
                    const double fx = (PW - double(L)) / wt;
                    const double fy = (PH - double(T)) / (ht * rowStretch);
                    const double f = fx > fy ? fy : fx;
                    pw = f * wt;
                    ph = f * ht;
                } else {
                    const double scale = requireNumber(scaleCombo->currentText(), "Scale (%)");
                    pw = wt * scale / 100.0;
                    ph = ht * scale / 100.0;
                }

                QPainter &painter = job.startSheet();
                v->setDestDeviceContext(&painter);
                v->setDestLeft(int(L));
                v->setDestTop(int(T));
                v->setDestRight(int(whole(double(L) + pw)));
                if (rx == ry)
                    v->setDestBottom(int(whole(double(T) + ph)));
                else if (s.view.UnsquashSetting != 0)
                    v->setDestBottom(int(whole(double(T) - ph)));
                else
                    v->setDestBottom(int(whole(double(T) - rowStretch * ph)));

                if (!busy)
                    platform::dialogs().setBusy(true);
                busy = true;
                try {
                    v->PrintImage();
                } catch (const std::exception &e) {
                    platform::dialogs().message(QString::fromUtf8(e.what()), platform::kProgramTitle,
                                                platform::Icon::Exclamation, platform::Buttons::Ok);
                    job.end();
                    finish();
                    if (self && closeAfterRun_)
                        close();
                    return;
                }
                v->setDestDeviceContext(nullptr);
                emit pagePrinted(int(i));
            }
            job.complete();
            completed = true;
        } catch (const std::exception &e) {
            job.end();
            platform::dialogs().message(QStringLiteral("Cannot print.  ") + QString::fromUtf8(e.what()),
                                        platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
        }
    }
    renewPrinterIfStuck();
    finish();
    if (self && (completed || closeAfterRun_))
        close();
}

// ------------------------------------------------------------ opening

PrintDialog *printDialog()
{
    return g_dialog.data();
}

void openPrintDialog(ImageWindow *w)
{
    if (w && !shell::trimBlanks(w->OriginMemo()).isEmpty()) {
        tryStep([w] { viewer::RestoreOriginMemo(w); });
        tryStep([w] { viewer::ApplyViewSettings(w->view()); });
    }
    if (!g_dialog)
        g_dialog = new PrintDialog(viewer::imageWindowHost());
    // Showing it makes it the active window: the lists are built now, not
    // whenever the window system gets round to saying so.
    g_dialog->activated(w);
    g_dialog->show();
    g_dialog->raise();
    g_dialog->activateWindow();
}

} // namespace output
