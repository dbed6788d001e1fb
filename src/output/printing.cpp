#include "output/printing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include "viewer/frm_image.h"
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

QPrinter &Printer()
{
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void SetPrintSetupDialog(PrintSetupFunction f) { g_setup = std::move(f); }

void SetMeasurementSystemOverride(std::optional<QLocale::MeasurementSystem> m) { g_measurement = m; }

int SystemMeasure()
{
    const QLocale::MeasurementSystem m = g_measurement.value_or(QLocale::system().measurementSystem());
    return m == QLocale::MetricSystem ? 0 : 1;
}

// ------------------------------------------------------------ helpers

namespace {

constexpr double kTwipsPerPoint = 20.0;
constexpr int kDialogWidth = 5520;       // twips
constexpr int kHeightSinglePage = 3120;  // twips, without the Pages frame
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

QPointer<frmPrint> g_dialog;

} // namespace

// ------------------------------------------------------------ the dialog

frmPrint::frmPrint(QWidget *parent) : QDialog(parent, platform::kFixedDialogFlags)
{
    using platform::caption, platform::place, platform::placeEditableCombo;
    platform::setUpDialog(this, "frmPrint", "Print Image");
    setAttribute(Qt::WA_DeleteOnClose);

    Scaleframe = place<QGroupBox>(this, "Scaleframe", {120, 60, 3240, 1260}, "Scale Options");
    Optbox = place<QCheckBox>(Scaleframe, "Optbox", {150, 330, 2400, 330}, "Scale-to-Fit");
    caption(Scaleframe, "Scale (%)", {150, 795, 1050, kLabelHeight});
    Scaleval = placeEditableCombo(Scaleframe, "Scaleval", {1260, 750, 1200, 390}, "Scale (%)");

    Offsetframe = place<QGroupBox>(this, "Offsetframe", {120, 1410, 3240, 1260}); // titled with the unit below
    caption(Offsetframe, "Left ", {150, 375, 600, kLabelHeight});
    OffsetX = place<QLineEdit>(Offsetframe, "OffsetX", {780, 330, 1200, 360});
    OffsetX->setAccessibleName(QStringLiteral("Left offset"));
    caption(Offsetframe, "Top ", {150, 825, 600, kLabelHeight});
    OffsetY = place<QLineEdit>(Offsetframe, "OffsetY", {780, 780, 1200, 360});
    OffsetY->setAccessibleName(QStringLiteral("Top offset"));

    Pageframe = place<QGroupBox>(this, "Pageframe", {120, 2760, kDialogWidth - 240, 1260}, "Pages");
    const char *pageLabels[2] = {"From:", "To:"}, *pageNames[2] = {"From page", "To page"};
    for (int k = 0; k < 2; ++k) {
        caption(Pageframe, pageLabels[k], {150 + k * 2520.0, 510, 600, kLabelHeight});
        Pagebox[k] = placeEditableCombo(Pageframe, platform::indexedName("Pagebox", k),
                                        {780 + k * 2520.0, 450, 1200, 390}, pageNames[k]);
        Pagebox[k]->setMaxVisibleItems(12);
    }

    place<QPushButton>(this, {{&bOK, "bOK", {3540, 150, 1860, 450}, "O&K Print"},
                              {&bCancel, "bCancel", {3540, 750, 1860, 450}, "&Cancel"},
                              {&bSetupPrn, "bSetupPrn", {3540, 1350, 1860, 450}, "Printer Setup"},
                              {&Stopbutton, "Stopbutton", {3540, 1950, 1860, 450}, "STOP"}});
    for (QPushButton *b : {bOK, bCancel, bSetupPrn, Stopbutton})
        b->setAutoDefault(false);
    bOK->setDefault(true);

    connect(bOK, &QPushButton::clicked, this, [this] { PrintPages(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(bSetupPrn, &QPushButton::clicked, this, [this] { printerSetup(); });
    connect(Stopbutton, &QPushButton::clicked, this, [this] { StopRequested = 1; });
    connect(Optbox, &QCheckBox::toggled, this, [this](bool on) { Scaleval->setEnabled(!on); });
    OffsetX->installEventFilter(this);
    OffsetY->installEventFilter(this);
    for (QComboBox *box : Pagebox) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }

    load();
}

void frmPrint::load()
{
    auto &s = appState();
    setWindowState(Qt::WindowNoState);
    OffsetX->setText(shell::decimal(s.PrintLeftOffset));
    OffsetY->setText(shell::decimal(s.PrintTopOffset));
    if (SystemMeasure() == 1) {
        Offsetframe->setTitle(QStringLiteral("Offset Options (inches)"));
        UnitTwips = 1440;
    } else {
        Offsetframe->setTitle(QStringLiteral("Offset Options (cm)"));
        UnitTwips = 576;
    }
    for (std::size_t i = 0; i < s.MagnificationList.size() && i < 10; ++i) {
        if (s.MagnificationList[i].isEmpty())
            break;
        Scaleval->addItem(s.MagnificationList[i]);
    }
    tryStep([this] { fillScaleProposal(); });
    Optbox->setChecked(s.PrintScaleToFit != 0);
    Scaleval->setEnabled(!Optbox->isChecked());
    setFixedSize(platform::twipsToPixelsX(kDialogWidth), platform::twipsToPixelsY(kHeightWithPages));
}

frmPrint::~frmPrint() = default;

void frmPrint::fillScaleProposal()
{
    const auto &s = appState();
    frmImage *w = ActiveWindow();
    if (!w)
        throw Error("no image window is active");
    ImagingControl *v = w->ImageMan1;
    QString text;
    if (v->ResolutionX() != 0) {
        // Printed at the page's own size on a 100 dpi sheet scale.
        text = QString::number(static_cast<long long>(std::trunc(100.0 / v->ResolutionX() * 100.0)));
    } else if (v->FitMode() == 0) {
        text = shell::decimalWithBlank(s.Magnification);
    } else {
        if (v->ImageWidth() == 0)
            throw Error("the view shows no image");
        const double tpp = platform::screenMetrics().twipsPerPixelX;
        const double widthTwips = platform::pixelsToTwipsX(v->width());
        text = twoDecimals(widthTwips / tpp / v->ImageWidth() * 100.0);
    }
    Scaleval->setCurrentText(text);
}

void frmPrint::activated()
{
    const auto &s = appState();
    // Fresh lists: the activation that follows this (showing) needs no other.
    rebuildOnActivate_ = false;
    for (QComboBox *box : Pagebox)
        box->clear();
    frmImage *w = ActiveWindow();
    int n = 0;
    if (s.QueryBrowsing == 1)
        n = s.QueryImageLast + 1;
    else if (w)
        n = w->ImageMan1->PageCount();
    if (n <= 1) {
        for (QComboBox *box : Pagebox) {
            box->addItem(QStringLiteral("1"));
            box->setCurrentIndex(0);
        }
        Pageframe->hide();
        setFixedSize(width(), platform::twipsToPixelsY(kHeightSinglePage));
        return;
    }
    const int listed = std::min(n, 99);
    for (QComboBox *box : Pagebox)
        for (int i = 1; i <= listed; ++i)
            box->addItem(QString::number(i));
    if (shell::hasOptionWord(s, u"printall")) {
        Pagebox[0]->setCurrentIndex(0);
        Pagebox[1]->setCurrentIndex(listed - 1);
    } else {
        // The view's page, also while browsing the query list; a page past
        // the list leaves the box empty, as an index without an entry does.
        const int current = w ? w->ImageMan1->CurrentPage() : 0;
        for (QComboBox *box : Pagebox) {
            box->setCurrentIndex(current < listed ? current : -1);
            if (current >= listed)
                box->setEditText(QString());
        }
    }
    Pageframe->show();
    setFixedSize(width(), platform::twipsToPixelsY(kHeightWithPages));
}

bool frmPrint::event(QEvent *e)
{
    // The page lists follow the window active whenever the dialog becomes
    // active again, also after another program had the focus (the database
    // may have sent a new file meanwhile). Only coming back from a box the
    // dialog opened itself keeps what the user typed.
    if (e->type() == QEvent::WindowDeactivate) {
        rebuildOnActivate_ = ownBoxes_ == 0;
    } else if (e->type() == QEvent::WindowActivate) {
        if (rebuildOnActivate_ && ownBoxes_ == 0)
            activated();
        rebuildOnActivate_ = true;
    }
    return QDialog::event(e);
}

bool frmPrint::eventFilter(QObject *watched, QEvent *e)
{
    // Enter in a page list ends the typing there; it does not press the
    // default button and start printing pages not yet chosen.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        for (QComboBox *box : Pagebox)
            if ((watched == box || watched == box->lineEdit()) && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                if (box == Pagebox[0])
                    Pagebox[1]->setFocus(Qt::TabFocusReason);
                return true;
            }
    }
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && (box == OffsetX || box == OffsetY)) {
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

void frmPrint::closeEvent(QCloseEvent *e)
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

void frmPrint::printerSetup()
{
    QWidget *parent = ActiveWindow();
    if (!parent)
        parent = this;
    ++ownBoxes_;
    if (g_setup)
        g_setup(Printer(), parent);
    else
        realPrintSetup(Printer(), parent);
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

private:
    QPrinter &printer_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace

void frmPrint::PrintPages()
{
    if (running_)
        return;
    auto &s = appState();
    QPointer<frmPrint> self(this);
    QPointer<frmImage> w = ActiveWindow();
    QPointer<ImagingControl> v = w ? w->ImageMan1 : nullptr;
    running_ = true;
    bOK->setEnabled(false);
    bSetupPrn->setEnabled(false);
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
        bOK->setEnabled(true);
        bSetupPrn->setEnabled(true);
    };
    {
        PrintJob job(Printer());
        try {
            QPrinter &printer = Printer();
            const double tpp = platform::screenMetrics().twipsPerPixelX;
            StopRequested = 0;
            const QRectF printable = printer.pageRect(QPrinter::Point);
            const double PW = printable.width() * kTwipsPerPoint;
            const double PH = printable.height() * kTwipsPerPoint;

            long long first = whole(requireNumber(Pagebox[0]->currentText(), "From:")) - 1;
            long long last = whole(requireNumber(Pagebox[1]->currentText(), "To:")) - 1;
            if (!w)
                throw Error("no image window is active");
            const bool query = s.QueryBrowsing == 1;
            if (query) {
                last = std::min<long long>(last, s.QueryImageLast);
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
            if (leavesPage && first <= last && !MayLeavePage(w)) {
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
                    RefreshPageStatus();
                    ApplyViewSettings(v);
                    ApplyUnsquash(v, false);
                    v->Display();
                    QCoreApplication::processEvents();
                    if (!self || !w)
                        throw Error(self ? "the image window has closed" : "the print dialog has closed");
                };
                if (query) {
                    if (i >= static_cast<long long>(s.QueryImageList.size()))
                        throw Error("the query image list has no entry " + std::to_string(i + 1));
                    v->setImageFile(s.QueryImageList[std::size_t(i)]);
                    showPage();
                    w->setCaption(v->ImageFile() + QStringLiteral("  (") + QString::number(i + 1)
                                  + QStringLiteral(" of ") + QString::number(last + 1) + QStringLiteral(")"));
                } else if (v->PageCount() > 1 && v->CurrentPage() != i) {
                    v->setCurrentPage(int(i));
                    showPage();
                    w->setCaption(v->ImageFile() + QStringLiteral(" Page ")
                                  + QString::number(v->CurrentPage() + 1));
                }

                // The image at its screen size, one pixel width in twips each way.
                const double wt = tpp * v->ImageWidth();
                const double ht = tpp * v->ImageHeight();
                const long long L = whole(shell::leadingNumber(OffsetX->text()) * UnitTwips);
                const long long T = whole(shell::leadingNumber(OffsetY->text()) * UnitTwips);
                double pw, ph;
                // Rows of a page whose resolutions differ print taller or
                // shorter than its columns (see the bottom edge below).
                const int rx = v->ResolutionX(), ry = v->ResolutionY();
                const double rowStretch = rx == ry || s.UnsquashSetting != 0 || ry == 0 ? 1.0 : double(rx) / double(ry);
                if (Optbox->isChecked()) {
                    // The page fits in what the offsets leave of the
                    // printable area, so nothing is cut off at the bottom.
                    const double fx = (PW - double(L)) / wt;
                    const double fy = (PH - double(T)) / (ht * rowStretch);
                    const double f = fx > fy ? fy : fx;
                    pw = f * wt;
                    ph = f * ht;
                } else {
                    const double scale = requireNumber(Scaleval->currentText(), "Scale (%)");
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
                else if (s.UnsquashSetting != 0)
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
            job.end();
            completed = true;
        } catch (const std::exception &e) {
            job.end();
            platform::dialogs().message(QStringLiteral("Cannot print.  ") + QString::fromUtf8(e.what()),
                                        platform::kProgramTitle, platform::Icon::Exclamation,
                                        platform::Buttons::Ok);
        }
    }
    finish();
    if (self && (completed || closeAfterRun_))
        close();
}

// ------------------------------------------------------------ opening

frmPrint *PrintDialog() { return g_dialog.data(); }

void OpenPrintDialog()
{
    frmImage *w = ActiveWindow();
    if (w && !shell::trimBlanks(w->OriginMemo()).isEmpty()) {
        tryStep([] { RestoreOriginMemo(); });
        tryStep([w] { ApplyViewSettings(w->ImageMan1); });
    }
    if (!g_dialog)
        g_dialog = new frmPrint(ImageWindowHost());
    // Showing it makes it the active window: the lists are built now, not
    // whenever the window system gets round to saying so.
    g_dialog->activated();
    g_dialog->show();
    g_dialog->raise();
    g_dialog->activateWindow();
}

} // namespace output
