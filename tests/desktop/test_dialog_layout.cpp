// Where the dialogs' controls stand on a 120 DPI screen (12 twips a pixel,
// where rounding shows), and the order Tab visits them in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>

#include "help/support.h"
#include "output/page_arrangement.h"
#include "output/printing.h"
#include "output/save_as.h"
#include "shell/setup_dialog.h"
#include "window_test.h"

namespace {

struct DialogLayout : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        open(writeTiff(inHome("doc.tif"), 3));
        platform::ScreenMetrics m;
        m.twipsPerPixelX = m.twipsPerPixelY = 12;
        m.widthTwips = 1920 * 12;
        m.heightTwips = 1080 * 12;
        m.depth = 24;
        platform::setScreenMetricsOverride(m);
    }
};

// The caption a user reads on a control: a button's text or a frame's title.
QString captionOf(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return QString();
}

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The named controls Tab visits from the dialog on, in order.
QStringList tabOrder(QWidget *dialog)
{
    QStringList names;
    for (QWidget *f = dialog->nextInFocusChain(); f && f != dialog; f = f->nextInFocusChain())
        if ((f->focusPolicy() & Qt::TabFocus) && !f->objectName().isEmpty())
            names << f->objectName();
    return names;
}

struct Control {
    const char *name;
    QRect pixels; // on its parent
    const char *caption; // nothing: not checked
};

struct Case {
    const char *what;
    QWidget *dialog;
    QSize size; // 0 x 0: laid out by the fonts, not fixed
    std::vector<Control> controls;
    QStringList tabs;
};

} // namespace

TEST_F(DialogLayout, ControlsStandWhereTheFormPutsThemAndTabVisitsThemInOrder)
{
    output::SaveAsDialog saveAs(master.get());
    output::PrintDialog print(master.get());
    help::SupportDialog support(master.get());
    shell::SetupDialog setup(shell::appState(), master.get());
    output::showArrangePages(viewer::activeWindow());
    const std::vector<Case> cases = {
        {"Save As",
         &saveAs,
         {554, 261},
         {{"Filenamebox", {10, 80, 201, 26}, ""}, {"Thebutton(1)", {450, 118, 91, 31}, "&Append"}},
         {"Typelist", "Filenamebox", "File1", "Dir1", "Drive1", "Thebutton(0)", "Thebutton(1)", "Allpages",
          "Thebutton(2)"}},
        {"Print",
         &print,
         {460, 343},
         {{"Offsetframe", {10, 118, 270, 105}, nullptr}, // titled with the unit of the locale
          {"Pageframe", {10, 230, 440, 105}, "Pages"},
          {"Pagebox(1)", {275, 38, 100, 33}, ""},
          {"bSetupPrn", {295, 113, 155, 38}, "Printer Setup"}},
         {"Optbox", "Scaleval", "OffsetX", "OffsetY", "Pagebox(0)", "Pagebox(1)", "bOK", "bCancel", "bSetupPrn",
          "Stopbutton"}},
        {"Support", &support, {421, 205}, {{"Closebutton", {170, 150, 76, 39}, "&Close"}}, {"Closebutton"}},
        // The label column widens with the font, so only the frames below
        // it have fixed places.
        {"Setup",
         &setup,
         {0, 0},
         {{"QueryFrame", {305, 278, 275, 180}, "Database QUERY System"}, {"Entry(4)", {10, 88, 250, 24}, ""}},
         {"Entry(6)", "Entry(11)", "Entry(9)", "Entry(7)", "Entry(8)", "Entry(12)", "Entry(10)", "Entry(21)",
          "Entry(22)", "Scaletofit", "OKButton(0)", "OKButton(2)", "OKButton(1)", "Entry(0)", "Entry(1)", "Entry(2)",
          "Entry(3)", "Entry(4)", "Entry(5)"}},
        {"Renumber/Delete Pages",
         output::arrangePagesDialog(),
         {553, 531},
         {{"Updownbutton(3)", {360, 245, 75, 46}, "Re&fresh"}, {"OKButton", {445, 80, 76, 46}, "&OK"}},
         {"Pagegrid", "Updownbutton(0)", "Updownbutton(1)", "Updownbutton(2)", "Updownbutton(3)", "OKButton",
          "CancelButton", "Utility"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.dialog, nullptr);
        c.dialog->show();
        QCoreApplication::processEvents();
        if (!c.size.isEmpty()) {
            EXPECT_EQ(text(c.dialog->rect()), text(QRect(QPoint(), c.size)));
        }
        for (const Control &k : c.controls) {
            SCOPED_TRACE(k.name);
            auto *w = c.dialog->findChild<QWidget *>(QString::fromLatin1(k.name));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(text(w->geometry()), text(k.pixels));
            if (k.caption) {
                EXPECT_EQ(captionOf(w).toStdString(), k.caption);
            }
        }
        EXPECT_EQ(tabOrder(c.dialog).join(u' ').toStdString(), c.tabs.join(u' ').toStdString());
        c.dialog->hide();
    }
}
