// EPS and WMF pages shown fitted are drawn at the view's size; what is
// saved is still the full page at the vector resolution.
#include <gtest/gtest.h>

#include <QTest>

#include "fixtures.h"
#include "imaging/document.h"
#include "viewer/imaging_control.h"

TEST(DrawnVector, AFittedDrawingIsSavedAsItsFullPage)
{
    fixtures::TempHome home;
    ImagingControl view;
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const char *sample : {"drawing.eps", "drawing.wmf"}) {
        SCOPED_TRACE(sample);
        const std::string path = fixtures::sample(sample);
        const imaging::Image full = imaging::openDocument(path)->readPage(0);
        view.setFitMode(imaging::FitMode::Window);
        view.setImageFile(QString::fromStdString(path));
        view.reopenFile(0); // read as a turn reads it: the picture for the view
        view.Display();
        QTest::qWait(0);
        EXPECT_EQ(view.ImageWidth(), full.width());
        EXPECT_EQ(view.ImageHeight(), full.height());
        EXPECT_EQ(view.ResolutionX(), imaging::kVectorRenderDpi);

        const std::string out = home.file("saved.tif");
        view.WriteFile(QString::fromStdString(out));
        const imaging::Image saved = imaging::openDocument(out)->readPage(0);
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(saved, full, &why)) << why;
        EXPECT_EQ(saved.xres(), imaging::kVectorRenderDpi);
    }
}
