// Pages that take a renderer long to draw, and pages the file holds damaged,
// as the user meets them in a window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "imaging/error.h"
#include "viewer/page_navigation.h"
#include "window_test.h"

using namespace viewer;

namespace {

struct ForeignWait : fixtures::WindowTest {
    std::string loopingEps()
    {
        std::string path = home.file("loop.eps");
        std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n";
        return path;
    }
};

} // namespace

// While a PostScript page runs into the time limit, the window shows the
// busy cursor, the program keeps answering, and a second load in the same
// window is refused instead of starting inside the first.
TEST_F(ForeignWait, WindowStaysAliveWhileAPageDrawsTooLong)
{
    CreateImageWindow();
    ImageWindow *w = activeWindow();
    ASSERT_NE(w, nullptr);
    ImagingControl *v = w->view();
    const QString tif = writeTiff(inHome(QStringLiteral("shown.tif")), 1, 100, 60);
    v->setImageFile(tif);

    bool answered = false;
    Qt::CursorShape during = Qt::ArrowCursor;
    std::string second;
    QTimer::singleShot(300, [&] {
        answered = true;
        during = v->viewport()->cursor().shape();
        try {
            v->setImageFile(tif);
        } catch (const imaging::Error &e) {
            second = e.what();
        }
    });
    const QString eps = QString::fromStdString(loopingEps());
    try {
        v->setImageFile(eps);
        ADD_FAILURE() << "the endless page was shown";
    } catch (const imaging::Error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot open " + eps.toStdString() + ": the PostScript page took longer than 5 seconds to draw");
    }
    EXPECT_TRUE(answered) << "no event ran while the page was drawn";
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(second, "cannot load a page now: this window is still drawing one");
    // The window keeps what it showed, and loads again afterwards.
    EXPECT_EQ(v->ImageFile(), tif);
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_NO_THROW(v->setCurrentPage(0));
}

TEST_F(ForeignWait, DamagedPageIsShownAndToldOnce)
{
    const std::string fax = home.file("cut-fax.tif");
    fixtures::writeDamagedFax(fax, 400, 300);
    OpenImageInWindow(QString::fromStdString(fax), QStringLiteral("Fax"), 0);
    QCoreApplication::processEvents();
    ImageWindow *w = activeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->view()->ImageWidth(), 400);
    const QString told = QStringLiteral("Page 1 of %1 is damaged: it is shown as far as it could be read.")
                             .arg(QString::fromStdString(fax));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], told);
    EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
    // Showing the page again tells nothing new.
    w->view()->setImageFile(QString::fromStdString(fax));
    w->view()->setCurrentPage(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

// The box waits until the page is shown with its caption: the user reads
// which page is damaged over the window that shows it.
TEST_F(ForeignWait, DamagedPageBoxShowsOverTheCaptionOfThatPage)
{
    const QString fax = QString::fromStdString(home.file("fax.tif"));
    const QString two = inHome("two.tif");
    writeTiff(two, 1, 400, 300);
    fixtures::writeDamagedFax(two.toStdString(), 400, 300, true);
    fixtures::writeDamagedFax(fax.toStdString(), 400, 300);
    std::vector<std::string> seen; // the captions behind the boxes
    dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &) {
        seen.push_back(activeWindow()->caption().toStdString());
    };
    const struct {
        const char *name;
        std::function<void()> command;
        QString caption; // behind the box
    } cases[] = {
        {"opened over the link", [&] { OpenImageInWindow(fax, QStringLiteral("Fax"), 0); }, "Fax"},
        {"turned to", [&] { pageCommand(activeWindow(), PageCommandKind::Next); }, two + " Page 2 of 2"},
    };
    OpenImageInWindow(two, two, 0);
    ASSERT_EQ(activeWindow()->caption(), two + " Page 1 of 2");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        c.command();
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, std::vector<std::string>{c.caption.toStdString()});
        OpenImageInWindow(two, two, 0);
    }
}
