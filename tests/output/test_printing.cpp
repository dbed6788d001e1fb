/*
 * Prints through the Print Image dialog into a PDF file, turns that file into images and measures
 * where the ink lies, so position and scale are checked on the finished sheet. The fixture points
 * the shared printer at the PDF with no margins and fixes the measurement system, and tests then
 * open files, fill in the dialog and press OK. Whether the dialog is gone afterwards tells a
 * finished run from a failed one. The number of sheets, the recorded captions and the recorded
 * message boxes tell how far the run went. The pdftoppm program has to be installed, as the sheets
 * are rendered with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "imaging/pageops.h"
#include "output/printing.h"
#include "viewer/transforms.h"
#include "window_test.h"

using output::PrintDialog;
using shell::appState;

namespace {

// A printed sheet rendered at 96 dpi, so one screen pixel (15 twips) of a
// page at 100 % is one pixel here; and where its ink lies.
struct Sheet {
    QImage image;
    // Returns the smallest rectangle around the pixels darker than mid-grey, or a null rectangle
    // for a blank sheet. Paler pixels along scaled edges do not count, which is one reason why the
    // tests compare with a tolerance.
    QRect ink() const
    {
        // The bounds start inside out, so the first dark pixel sets all four; r still at -1 after
        // the loops means that none was found.
        int l = image.width(), t = image.height(), r = -1, b = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
        // A QRect made from two points includes both, so ink from column 1 to column 198 has a
        // width of 198.
        return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
    }
};

struct Printing : fixtures::WindowTest {
    QString pdf;
    std::vector<QString> captions; // the window's caption as each sheet went out
    // Counts the presses of Printer Setup; the hook installed in SetUp opens no window.
    int setups = 0;

    void SetUp() override
    {
        WindowTest::SetUp();
        viewer::CreateImageWindow();
        pdf = inHome("out.pdf");
        // This is a reference to the printer that the dialog prints with, so the settings made
        // here reach the run.
        QPrinter &p = output::currentPrinter();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        p.setPageSize(QPageSize(QPageSize::A4));
        p.setPageOrientation(QPageLayout::Portrait);
        // Without margins the sheet's origin is the corner of the paper, which the expected ink
        // positions are counted from.
        p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
        // Keeps the locale of the machine from deciding between inches and centimetres.
        output::setMeasurementSystemOverride(QLocale::MetricSystem);
        output::setPrintSetupDialog([this](QPrinter &, QWidget *) { ++setups; });
    }
    void TearDown() override
    {
        // A test that failed or never printed leaves its dialog open. It goes first, while the
        // window and the fixture that its signal handler uses still exist.
        if (PrintDialog *d = output::printDialog())
            delete d;
        // The hook captures this fixture, so it must not outlast it.
        output::setPrintSetupDialog({});
        output::setMeasurementSystemOverride(std::nullopt);
        WindowTest::TearDown();
    }

    // May return null, so callers assert on the result before using it. The dialog is also the
    // context of the connection, which therefore ends with it.
    PrintDialog *openDialog()
    {
        output::openPrintDialog(viewer::activeWindow());
        PrintDialog *d = output::printDialog();
        if (d) {
            QObject::connect(d, &PrintDialog::pagePrinted, d, [this] { captions.push_back(w()->caption()); });
        }
        return d;
    }
    // Types into the boxes instead of choosing from their lists, so a test can give pages beyond
    // the list or text that is no number.
    void setRange(PrintDialog *d, const QString &from, const QString &to)
    {
        d->pageCombos[0]->setEditText(from);
        d->pageCombos[1]->setEditText(to);
    }
    // Runs the print and reports whether the dialog closed afterwards.
    bool print(PrintDialog *d)
    {
        // QPointer becomes null once the dialog is destroyed. Closing only schedules that, so the
        // deferred delete is delivered before the pointer is looked at.
        QPointer<PrintDialog> alive(d);
        d->okButton->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !alive;
    }
    // Gives one image for each printed sheet, in page order, and an empty list when no PDF was
    // made. Tests rely on the latter to show that nothing went out.
    std::vector<Sheet> sheets()
    {
        std::vector<Sheet> out;
        if (!QFileInfo::exists(pdf))
            return out;
        // Calls within one test share this folder and overwrite images by name, so a later run has
        // to print at least as many sheets as an earlier one.
        const QString dir = inHome("png");
        QDir().mkpath(dir);
        // At 96 dpi an A4 sheet comes out about 794 pixels wide and 1123 high. The page numbers in
        // the file names are padded to equal length, so sorting by name keeps the page order.
        QProcess::execute("pdftoppm", {"-r", "96", "-gray", "-png", pdf, dir + "/s"});
        const QStringList files = QDir(dir).entryList({"s-*.png"}, QDir::Files, QDir::Name);
        for (const QString &f : files)
            out.push_back({QImage(dir + "/" + f)});
        return out;
    }
};

} // namespace

TEST_F(Printing, SinglePageFileHidesThePagesAndPrintsOneSheet)
{
    open(writeTiff(inHome("one.tif"), 1, 200, 100, 1, 300, 300));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Print Image");
    EXPECT_FALSE(d->pageFrame->isVisible());
    // The dialog is 1000 twips lower here than the 4120 it has when the page frame shows.
    EXPECT_EQ(d->height(), platform::twipsToPixelsY(3120));
    EXPECT_EQ(d->pageCombos[0]->currentText(), "1");
    EXPECT_EQ(d->pageCombos[1]->currentText(), "1");
    // The proposal fits 10000 divided by the resolution: 300 dpi gives 33, and 200 dpi gives 50 in
    // the scale test further down.
    EXPECT_EQ(d->scaleCombo->currentText(), "33"); // 300 dpi
    d->scaleCombo->setEditText("100");
    EXPECT_TRUE(print(d));
    const auto out = sheets();
    ASSERT_EQ(out.size(), 1u);
    // 100 % at the top-left corner: one sheet pixel per image pixel, inside
    // the page's one-pixel margin of white.
    const QRect ink = out[0].ink();
    EXPECT_NEAR(ink.left(), 1, 1);
    EXPECT_NEAR(ink.top(), 1, 1);
    // The page is 200 by 100 pixels; one white pixel on each side leaves ink of 198 by 98.
    EXPECT_NEAR(ink.width(), 198, 2);
    EXPECT_NEAR(ink.height(), 98, 2);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// With no option set both boxes propose the page shown; printall proposes the first page to the
// last.
TEST_F(Printing, PageListsOfferAtMost99AndProposeTheCurrentPageOrAll)
{
    const QString twelve = writeTiff(inHome("twelve.tif"), 12, 40, 30);
    const struct {
        const char *options;
        int from, to;
    } cases[] = {{"", 4, 4}, {"printall", 1, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        appState().settings.OptionsString = c.options;
        open(twelve);
        // Pages are counted from 0 here and from 1 in the dialog, so index 3 is proposed as page
        // 4.
        view()->setCurrentPage(3);
        PrintDialog *d = openDialog();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->pageFrame->isVisible());
        EXPECT_EQ(d->height(), platform::twipsToPixelsY(4120));
        EXPECT_EQ(d->pageCombos[0]->count(), 12);
        EXPECT_EQ(d->pageCombos[0]->currentText(), QString::number(c.from));
        EXPECT_EQ(d->pageCombos[1]->currentText(), QString::number(c.to));
        // The options are read for a new dialog, so the old one has to be gone before the next
        // case opens its own.
        d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(output::printDialog());
    }
}

TEST_F(Printing, TypedPageAboveTheListPrintsUpToIt)
{
    appState().settings.OptionsString = "printall";
    const QString big = writeTiff(inHome("big.tif"), 150, 30, 20);
    open(big);
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    // The list ends at 99 although the file has 150 pages, and printall proposes that last entry,
    // not the last page.
    EXPECT_EQ(d->pageCombos[1]->count(), 99);
    EXPECT_EQ(d->pageCombos[1]->currentText(), "99");
    // None of these pages is in the list; typed numbers are taken all the same, and 148 to 150
    // gives three sheets.
    setRange(d, "148", "150");
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 3u);
    EXPECT_EQ(captions, (std::vector<QString>{big + " Page 148", big + " Page 149", big + " Page 150"}));
    // The view stays on the page printed last: index 149 is page 150.
    EXPECT_EQ(view()->CurrentPage(), 149);
}

// A range from 5 to 3 holds no page, so the run ends without a sheet, a file or a message, and it
// still counts as finished.
TEST_F(Printing, ReversedRangePrintsNothingAndCloses)
{
    open(writeTiff(inHome("six.tif"), 6));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "5", "3");
    EXPECT_TRUE(print(d));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Printing, ScaleProposalFollowsResolutionZoomOrFit)
{
    // Used for the proposal when the file gives no resolution; the text then has a leading space,
    // which the comparison includes.
    appState().view.Magnification = 75;
    const struct {
        const char *name;
        int xres;
        imaging::Format format;
        int fitMode;
        QString expected;
    } cases[] = {
        {"200 dpi", 200, imaging::Format::Tiff, 0, "50"},
        {"no resolution, zoom", 0, imaging::Format::Png, 0, " 75"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = inHome(QString("p%1.%2").arg(c.xres).arg(imaging::formatName(c.format)));
        imaging::writePage(fixtures::textPage(80, 60, 1, c.xres, c.xres), file.toStdString(), c.format, false);
        open(file);
        // The case depends on the file bringing back the resolution it was written with, where 0
        // stands for none.
        ASSERT_EQ(view()->ResolutionX(), c.xres);
        PrintDialog *d = openDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->scaleCombo->currentText(), c.expected);
        // Deleted at once and not closed, so the next pass gets a new dialog without waiting for
        // events.
        delete d;
    }
    // Fitted: the percentage the view shows it at, with two decimals.
    view()->setFitMode(imaging::FitMode::Window);
    // The file of the last case is still open, 80 pixels wide and without a resolution. Shown 400
    // pixels wide, for example, it would be proposed as 500.00.
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->scaleCombo->currentText(), QString::number(view()->width() / 80.0 * 100.0, 'f', 2));
}

TEST_F(Printing, ScaleListAndScaleToFitFollowTheSettings)
{
    // The empty entry ends the list, so 400 after it is not offered and three scales remain.
    appState().settings.MagnificationList = {"50", "100", "200", "", "400"};
    appState().settings.PrintScaleToFit = true;
    open(writeTiff(inHome("a.tif"), 1));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->scaleCombo->count(), 3);
    EXPECT_EQ(d->scaleCombo->itemText(2), "200");
    EXPECT_TRUE(d->scaleToFitBox->isChecked());
    // The typed scale has no use while the page is fitted, so its box is disabled until the tick
    // is taken away.
    EXPECT_FALSE(d->scaleCombo->isEnabled());
    d->scaleToFitBox->setChecked(false);
    EXPECT_TRUE(d->scaleCombo->isEnabled());
}

TEST_F(Printing, OffsetsMoveThePageInInchesOrCentimetres)
{
    appState().settings.PrintLeftOffset = 0.5f;
    appState().settings.PrintTopOffset = 1.0f;
    open(writeTiff(inHome("a.tif"), 1, 200, 100));
    // 96 sheet pixels to the inch: inches give 720 and 1440 twips, the
    // centimetre counts 576 twips, so 288 and 576.
    const struct {
        QLocale::MeasurementSystem system;
        const char *frame;
        // Expected distances in sheet pixels: 0.5 and 1 inch are 48 and 96, while 0.5 and 1 cm are
        // 288 / 15 = 19.2 and 576 / 15 = 38.4.
        double left, top;
    } cases[] = {
        {QLocale::ImperialUSSystem, "Offset Options (inches)", 48, 96},
        {QLocale::MetricSystem, "Offset Options (cm)", 19.2, 38.4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        // Removes the sheet of the case before, so a run that printed nothing cannot pass with the
        // old file.
        QFile::remove(pdf);
        // Set before the dialog opens, since the frame's title already names the unit.
        output::setMeasurementSystemOverride(c.system);
        PrintDialog *d = openDialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->offsetFrame->title(), c.frame);
        EXPECT_EQ(d->offsetXEdit->text(), "0.5");
        EXPECT_EQ(d->offsetYEdit->text(), "1");
        d->scaleCombo->setEditText("100");
        EXPECT_TRUE(print(d));
        const auto out = sheets();
        ASSERT_EQ(out.size(), 1u);
        const QRect ink = out[0].ink();
        // The added pixel is the page's white margin, which lies between the offset and the first
        // ink.
        EXPECT_NEAR(ink.left(), c.left + 1, 1.5);
        EXPECT_NEAR(ink.top(), c.top + 1, 1.5);
        EXPECT_NEAR(ink.width(), 198, 2);
    }
}

// A page three times as wide as high is limited by the width of the sheet. At about 794 pixels
// across it is some 265 high, which keeps it in the upper half, and the ratio of its ink shows
// that both directions were scaled alike.
TEST_F(Printing, ScaleToFitFillsThePrintableWidthOfAWidePage)
{
    open(writeTiff(inHome("wide.tif"), 1, 300, 100));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    d->scaleToFitBox->setChecked(true);
    EXPECT_TRUE(print(d));
    const auto out = sheets();
    ASSERT_EQ(out.size(), 1u);
    const QRect ink = out[0].ink();
    const int sheetWidth = out[0].image.width();
    EXPECT_NEAR(ink.left(), 1, 2);
    EXPECT_NEAR(ink.right(), sheetWidth - 2, 4); // the border's pixel inside the edge, scaled
    EXPECT_NEAR(double(ink.height()) / ink.width(), 98.0 / 298.0, 0.01);
    EXPECT_LT(ink.bottom(), out[0].image.height() / 2);
}

TEST_F(Printing, FaxResolutionsPrintTallerUnlessUnsquashIsOff)
{
    // 200 by 100 dpi: the rows are twice as tall as the columns are wide;
    // so they are where the file gives 200 and 100 without a unit.
    const QString fax = writeTiff(inHome("fax.tif"), 1, 200, 100, 1, 200, 100);
    imaging::Image page = fixtures::textPage(200, 100, 1, 0, 0);
    // The file then holds 200 and 100 with no unit given, and the proportion between the two has
    // to be enough for the stretch.
    page.setUnitlessResolution(200, 100);
    const QString unitless = inHome("unitless.tif");
    imaging::writePage(page, unitless.toStdString(), imaging::Format::Tiff, false);
    const struct {
        const QString &file;
        // With 0 the rows are stretched to the proportion of the resolutions, so 98 rows of ink
        // become 196; with 1 they stay at 98.
        short unsquash;
        double height;
    } cases[] = {{fax, 0, 196}, {fax, 1, 98}, {unitless, 0, 196}, {unitless, 1, 98}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " unsquash " + std::to_string(c.unsquash));
        open(c.file);
        QFile::remove(pdf);
        appState().view.UnsquashSetting = c.unsquash;
        PrintDialog *d = openDialog();
        ASSERT_TRUE(d);
        d->scaleCombo->setEditText("100");
        EXPECT_TRUE(print(d));
        const auto out = sheets();
        ASSERT_EQ(out.size(), 1u);
        const QRect ink = out[0].ink();
        EXPECT_NEAR(ink.top(), 1, 2); // still printed downwards from the top
        EXPECT_NEAR(ink.height(), c.height, 3);
        // The stretch touches the height alone; the width is the same in all four cases.
        EXPECT_NEAR(ink.width(), 198, 2);
    }
}

TEST_F(Printing, StopDuringAPageEndsTheRunAfterIt)
{
    open(writeTiff(inHome("ten.tif"), 10, 40, 30));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "1", "10");
    // The signal counts pages from 0. The click is queued, so it arrives when the run next handles
    // events, after page 3 is out; three sheets and current page 2 follow from that.
    QObject::connect(d, &PrintDialog::pagePrinted, d, [d](int i) {
        if (i == 2) // as if pressed while page 3 was going out
            QMetaObject::invokeMethod(d->stopButton, &QPushButton::click, Qt::QueuedConnection);
    });
    // A stopped run closes the dialog just as a complete one does.
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 3u);
    EXPECT_EQ(view()->CurrentPage(), 2);
}

TEST_F(Printing, QueryEntriesPrintWithTheirCaptions)
{
    auto &s = appState();
    s.query.QueryImageList.clear();
    for (int i = 0; i < 8; ++i)
        s.query.QueryImageList.push_back(writeTiff(inHome(QString("q%1.tif").arg(i)), 1, 40, 30 + i));
    // This is the index of the last entry, so eight files give 7.
    s.query.QueryImageLast = 7;
    s.query.QueryBrowsing = true;
    s.query.QueryImageIndex = 0;
    open(s.query.QueryImageList[0]);
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    // The file shown has a single page; while a query is browsed, the lists count its eight
    // entries instead.
    EXPECT_EQ(d->pageCombos[1]->count(), 8);
    setRange(d, "2", "4");
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 3u);
    // The second number in a caption is the end of the range, 4, and not the eight entries of the
    // query. Page 2 of the range is entry 1 of the list.
    EXPECT_EQ(captions,
              (std::vector<QString>{s.query.QueryImageList[1] + "  (2 of 4)", s.query.QueryImageList[2] + "  (3 of 4)",
                                    s.query.QueryImageList[3] + "  (4 of 4)"}));
    EXPECT_EQ(view()->ImageFile(), s.query.QueryImageList[3]);
    // Printing loads other entries into the view but leaves the browsing position where it was.
    EXPECT_EQ(s.query.QueryImageIndex, 0);
}

TEST_F(Printing, FailuresAreReportedAndKeepTheDialogOpen)
{
    open(writeTiff(inHome("three.tif"), 3));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    // A page box without a number: nothing goes out.
    setRange(d, "x", "2");
    EXPECT_FALSE(print(d));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Cannot print.  ")) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    // A scale of 0 leaves the print call nothing to print into: its own
    // description, without the prefix.
    setRange(d, "1", "2");
    d->scaleCombo->setEditText("0");
    EXPECT_FALSE(print(d));
    // The boxes are not emptied between the attempts, so the count goes up by one for each
    // failure.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_FALSE(dialogs.boxes[1].text.startsWith("Cannot print."));
    EXPECT_TRUE(dialogs.boxes[1].text.contains("print")) << dialogs.boxes[1].text.toStdString();
    EXPECT_FALSE(dialogs.busy);
    // The dialog works again afterwards.
    d->scaleCombo->setEditText("100");
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 2u);
}

TEST_F(Printing, OffsetBoxesRejectTextOnLeaving)
{
    open(writeTiff(inHome("a.tif"), 1));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    d->offsetXEdit->setFocus();
    QCoreApplication::processEvents();
    // The number is checked when the box loses the focus, so the test means nothing unless the box
    // has it first.
    ASSERT_TRUE(d->offsetXEdit->hasFocus());
    d->offsetXEdit->setText("abc");
    d->offsetYEdit->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Leaving with text that is no number gives one message and puts the focus back into the box.
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"Invalid number"});
    EXPECT_TRUE(d->offsetXEdit->hasFocus());
    // A number, or nothing at all, passes.
    for (const char *text : {" 2.5 ", ""}) {
        d->offsetXEdit->setText(text);
        d->offsetYEdit->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Still the one message from abc: spaces around a number and an empty box are both
        // accepted.
        EXPECT_EQ(dialogs.boxes.size(), 1u) << text;
        d->offsetXEdit->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(Printing, OpeningRestoresARotatedPage)
{
    const QString file = writeTiff(inHome("r.tif"), 2, 120, 60);
    open(file);
    // The second page is 120 by 61, so a quarter turn makes its width 61, and the two sizes cannot
    // be confused.
    view()->setCurrentPage(1);
    viewer::rotateImage(w(), 90);
    ASSERT_EQ(view()->ImageWidth(), 61);
    appState().view.Magnification = 150;
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    // Opening the dialog brings the page back unrotated, on the same page and at the magnification
    // from the settings.
    EXPECT_EQ(view()->ImageWidth(), 120);
    EXPECT_EQ(view()->ImageHeight(), 61);
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(view()->Zoom(), 150);
}

TEST_F(Printing, ListsFollowTheWindowActiveWhenTheDialogComesBack)
{
    open(writeTiff(inHome("five.tif"), 5));
    ImageWindow *first = w();
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->pageCombos[0]->count(), 5);
    // Printer Setup returning keeps what was typed.
    d->pageCombos[1]->setEditText("3");
    // Coming back from Printer Setup must not rebuild the lists in a way that loses the 3 just
    // typed.
    d->setupButton->click();
    EXPECT_EQ(setups, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->pageCombos[1]->currentText(), "3");

    viewer::newImageWindow();
    ASSERT_NE(w(), first);
    open(writeTiff(inHome("one.tif"), 1));
    // Activating the main window and then the dialog makes the dialog look at the active image
    // window again, which now shows a file of one page.
    QApplication::setActiveWindow(master.get());
    QApplication::setActiveWindow(d);
    EXPECT_EQ(d->pageCombos[0]->count(), 1);
    EXPECT_FALSE(d->pageFrame->isVisible());
}

// The first effect of Cancel during a run is to stop it after the page in progress, here the
// second; the dialog closes after that.
TEST_F(Printing, CancelDuringARunStopsItAndThenCloses)
{
    open(writeTiff(inHome("four.tif"), 4, 40, 30));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "1", "4");
    QObject::connect(d, &PrintDialog::pagePrinted, d, [d](int i) {
        if (i == 1)
            QMetaObject::invokeMethod(d->cancelButton, &QPushButton::click, Qt::QueuedConnection);
    });
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 2u);
}

TEST_F(Printing, ScaleToFitFitsThePageBelowTheTopOffset)
{
    // A tall page, and a fax page whose rows print twice as tall: with a top
    // offset of an inch, each fits in what is left below it, whole.
    const struct {
        const char *name;
        int width, height, xres, yres;
        double inkRatio; // ink height / width on the sheet
    } cases[] = {
        {"tall.tif", 100, 300, 300, 300, 298.0 / 98.0},
        {"fax.tif", 100, 150, 200, 100, 2 * 148.0 / 98.0},
    };
    // Makes the offset of 1 an inch, which is 96 sheet pixels.
    output::setMeasurementSystemOverride(QLocale::ImperialUSSystem);
    appState().settings.PrintTopOffset = 1.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(pdf);
        open(writeTiff(inHome(c.name), 1, c.width, c.height, 1, c.xres, c.yres));
        PrintDialog *d = openDialog();
        ASSERT_TRUE(d);
        d->scaleToFitBox->setChecked(true);
        EXPECT_TRUE(print(d));
        const auto out = sheets();
        ASSERT_EQ(out.size(), 1u);
        const QRect ink = out[0].ink();
        const int sheetHeight = out[0].image.height();
        // Below the offset about 1027 of the 1123 rows are left. The tall page has 300, so each
        // image pixel takes about 3.4 on the sheet, and the white border of one pixel becomes
        // roughly 3.
        EXPECT_NEAR(ink.top(), 96 + 3, 4); // one inch down, then the border
        EXPECT_NEAR(ink.bottom(), sheetHeight - 1 - 3, 6); // down to the sheet's bottom, not past it
        EXPECT_NEAR(double(ink.height()) / ink.width(), c.inkRatio, 0.03);
    }
}

TEST_F(Printing, PageListsAreRebuiltWheneverTheDialogBecomesActive)
{
    open(writeTiff(inHome("five.tif"), 5));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    QApplication::setActiveWindow(d);
    ASSERT_EQ(d->pageCombos[0]->count(), 5);
    // Another program has the focus while a file of three pages arrives.
    QApplication::setActiveWindow(nullptr);
    // The image window stays the same and only its file changes, so a dialog that compared windows
    // alone would keep the five old entries.
    open(writeTiff(inHome("three.tif"), 3));
    QApplication::setActiveWindow(d);
    EXPECT_EQ(d->pageCombos[0]->count(), 3);
    EXPECT_EQ(d->pageCombos[1]->count(), 3);
}

TEST_F(Printing, EnterInAPageListDoesNotPrint)
{
    open(writeTiff(inHome("five.tif"), 5));
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    QApplication::setActiveWindow(d);
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        d->pageCombos[k]->setFocus();
        // The typed digit has to replace the proposed page, not be added to it.
        d->pageCombos[k]->lineEdit()->selectAll();
        QTest::keyClicks(d->pageCombos[k], k == 0 ? "2" : "4");
        // Return and the Enter of the number pad are separate keys in Qt, so both are tried.
        QTest::keyClick(d->pageCombos[k], Qt::Key_Return);
        QTest::keyClick(d->pageCombos[k], Qt::Key_Enter);
        QCoreApplication::processEvents();
        ASSERT_EQ(output::printDialog(), d); // still open: nothing was printed
        EXPECT_FALSE(QFileInfo::exists(pdf));
        EXPECT_EQ(d->pageCombos[k]->currentText(), k == 0 ? "2" : "4");
    }
    // Enter from the From: list goes on to the To: list.
    d->pageCombos[0]->setFocus();
    QTest::keyClick(d->pageCombos[0], Qt::Key_Return);
    EXPECT_TRUE(d->pageCombos[1]->hasFocus());
    // OK still prints what was typed.
    EXPECT_TRUE(print(d));
    // The boxes still hold 2 and 4, so three pages go out.
    EXPECT_EQ(sheets().size(), 3u);
}

TEST_F(Printing, PaintOnThePageShownIsAskedAboutBeforeTheRunLeavesIt)
{
    const QString three = writeTiff(inHome("three.tif"), 3, 100, 60);
    const QRect mark(0, 0, 8, 8);
    imaging::Image black = imaging::Image::create(mark.width(), mark.height(), 1);
    imaging::fillRect(black, QRect(QPoint(0, 0), mark.size()), imaging::Fill::Black);
    // Page 1 (60 rows) with the black square in its corner.
    auto painted = [&] {
        // The height of 60 tells page 1 from the other two, and the crop is compared with a black
        // square of the same size. No page in the view counts as not painted.
        const imaging::Image *page = view()->ImageHandle();
        return page && page->height() == 60 && fixtures::samePixels(imaging::crop(*page, mark), black);
    };
    open(three);
    view()->DeviceContext().BitBlt(mark.x(), mark.y(), mark.width(), mark.height(), rop::Blackness);
    ASSERT_TRUE(painted());
    // Built now, because the caption in the question is that of the painted page and the caption
    // changes while pages are printed.
    const QString question =
        "The page shown in " + w()->caption() + " has paint that has not been saved.\nDo you want to save it?";

    // Printing only the page shown leaves nothing: no question.
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "1", "1");
    EXPECT_TRUE(print(d));
    EXPECT_EQ(sheets().size(), 1u);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(painted());
    // Without the old PDF, sheets() comes back empty after the Cancel below unless something was
    // printed.
    QFile::remove(pdf);

    // Cancel: nothing printed, the painted page stays and so does the dialog.
    d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "1", "3");
    dialogs.answer(platform::Button::Cancel);
    EXPECT_FALSE(print(d));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, question);
    EXPECT_EQ(dialogs.boxes[0].buttons, platform::Buttons::YesNoCancel);
    EXPECT_TRUE(sheets().empty());
    EXPECT_TRUE(painted());
    EXPECT_EQ(w()->caption(), three + " Page 1 of 3");

    // No: the paint goes and all three pages print.
    dialogs.boxes.clear();
    dialogs.answer(platform::Button::No);
    // The same dialog is used again with its range of 1 to 3 still typed in.
    EXPECT_TRUE(print(d));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(sheets().size(), 3u);
}

TEST_F(Printing, APrinterThatCouldNotBeUsedCanBeSetUpAgainAndPrints)
{
    open(writeTiff(inHome("one.tif"), 1));
    // Nowhere to print to (a PDF printer with no file, all Qt offers without
    // a print system): the run fails and says what to do.
    output::currentPrinter().setOutputFormat(QPrinter::PdfFormat);
    output::currentPrinter().setOutputFileName(QString());
    // Confirms that clearing the file name left the format at PDF, since the expected message
    // depends on that state.
    ASSERT_EQ(output::currentPrinter().outputFormat(), QPrinter::PdfFormat);
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    EXPECT_FALSE(print(d));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(),
              "Cannot print.  no printer is chosen; choose one with Printer Setup");
    // Printer Setup then chooses a file, and the next run prints into it.
    output::setPrintSetupDialog([this](QPrinter &p, QWidget *) { p.setOutputFileName(pdf); });
    // The dialog that reported the failure stays open and prints after this, without being opened
    // again.
    d->setupButton->click();
    EXPECT_EQ(output::currentPrinter().outputFileName().toStdString(), pdf.toStdString());
    EXPECT_TRUE(print(d));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(sheets().size(), 1u);
}

TEST_F(Printing, AFileThatCannotBeWrittenWholeIsReportedNotLeftAsPrinted)
{
    open(writeTiff(inHome("two.tif"), 2));
    // The full device takes the file's opening and refuses every byte after.
    output::currentPrinter().setOutputFileName("/dev/full");
    PrintDialog *d = openDialog();
    ASSERT_TRUE(d);
    setRange(d, "1", "2");
    // Opening the file succeeds here, so the run may not count as printed until the written data
    // is known to be complete.
    EXPECT_FALSE(print(d));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(),
              "Cannot print.  cannot write /dev/full: the file could not be written whole (is the disk full?)");
    EXPECT_FALSE(dialogs.busy);
    // A file that takes the run whole prints as before.
    output::currentPrinter().setOutputFileName(pdf);
    // The failure must leave nothing behind that blocks the next run of the same dialog; the count
    // of one below shows that no new message came.
    EXPECT_TRUE(print(d));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(sheets().size(), 2u);
}
