// Fax pages whose coded runs do not fit their rows (data coded for another
// width, garbage, a cut strip) and pages of extreme widths, shown in fitted
// views the way a turn shows them: the picture is the one the whole page
// gives, or both fail alike; never a read past a row.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/render.h"

using imaging::Image;

namespace {

std::vector<char> codedPage(const fixtures::TempHome &home, int w, int h, unsigned compression)
{
    // Each call writes to the same scratch name, apart from the fax.tif under test; callers keep
    // only the returned bytes.
    return fixtures::codedFaxStrip(home.file("coded.tif"), w, h, compression);
}

std::vector<char> garbage(std::size_t n, unsigned seed)
{
    // A fixed seed makes the generator give the same bytes on every run, so a failing garbage case
    // can be repeated.
    std::mt19937 rng(seed);
    std::vector<char> out(n);
    for (char &c : out)
        c = char(rng());
    return out;
}

imaging::ViewParams fitted(QSize viewport, imaging::FitMode mode)
{
    imaging::ViewParams view;
    view.fitMode = mode;
    view.viewport = viewport;
    return view;
}

} // namespace

TEST(HostileFax, RunsThatDoNotFitTheirRowsShowAsTheWholePageDoes)
{
    fixtures::TempHome home;
    // Width and height are what the file under test will declare, while the coded bytes may come
    // from another width: the first case declares 400 columns over rows coded for 800.
    const struct {
        const char *name;
        int width, height;
        unsigned compression;
        std::vector<char> coded;
    } cases[] = {
        {"G4 coded for a page twice as wide", 400, 300, COMPRESSION_CCITTFAX4,
         codedPage(home, 800, 300, COMPRESSION_CCITTFAX4)},
        {"G4 coded for a page half as wide", 800, 300, COMPRESSION_CCITTFAX4,
         codedPage(home, 400, 300, COMPRESSION_CCITTFAX4)},
        {"G3 coded for a page twice as wide", 400, 300, COMPRESSION_CCITTFAX3,
         codedPage(home, 800, 300, COMPRESSION_CCITTFAX3)},
        {"G4 garbage", 640, 480, COMPRESSION_CCITTFAX4, garbage(4000, 1)},
        {"G3 garbage", 640, 480, COMPRESSION_CCITTFAX3, garbage(4000, 2)},
        {"G4 of one column", 1, 500, COMPRESSION_CCITTFAX4, codedPage(home, 1, 500, COMPRESSION_CCITTFAX4)},
        {"G4 garbage of one column", 1, 500, COMPRESSION_CCITTFAX4, garbage(300, 3)},
        {"G4 of 65535 columns", 65535, 40, COMPRESSION_CCITTFAX4, codedPage(home, 65535, 40, COMPRESSION_CCITTFAX4)},
        {"G4 garbage of 65535 columns", 65535, 40, COMPRESSION_CCITTFAX4, garbage(20000, 4)},
        {"G4 of 1 column coded for 65535", 1, 40, COMPRESSION_CCITTFAX4,
         codedPage(home, 65535, 40, COMPRESSION_CCITTFAX4)},
    };
    const struct {
        const char *name;
        imaging::ViewParams view;
    } views[] = {
        {"fitted into 400 x 300", fitted(QSize(400, 300), imaging::FitMode::Window)},
        {"fitted to a width of 97", fitted(QSize(97, 300), imaging::FitMode::Width)},
        {"fitted into 1 x 1", fitted(QSize(1, 1), imaging::FitMode::Window)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file("fax.tif");
        fixtures::writeRawFax(path, c.width, c.height, c.compression, c.coded);
        std::string wholeError;
        Image whole;
        // Failing here is a permitted outcome for bad data, so the message is kept as the
        // reference for the views below. An empty message means that the whole page was read and
        // can be compared.
        try {
            whole = imaging::openDocument(path)->readPage(0);
        } catch (const imaging::Error &e) {
            wholeError = e.what();
        }
        for (const auto &v : views) {
            SCOPED_TRACE(v.name);
            std::string shownError;
            try {
                // A document opened anew for each view keeps state left by an earlier read out of
                // the result.
                auto doc = imaging::openDocument(path);
                const imaging::ShownPage shown = imaging::readShown(*doc, 0, v.view, imaging::kScaleBest);
                // This has to come before any use of the whole page, which is still an empty image
                // if reading it failed.
                ASSERT_TRUE(wholeError.empty()) << "the whole page failed (" << wholeError << "), the turn did not";
                EXPECT_EQ(shown.pageSize, QSize(c.width, c.height));
                EXPECT_EQ(shown.damaged, whole.damaged());
                const imaging::Scale s = imaging::computeScale(c.width, c.height, v.view);
                // The reference takes the same scale, region and method as the fitted view, so any
                // difference comes from how the page was read. The region matters when the scaled
                // page is larger than the viewport, as a page of 1 x 500 fitted to a width can be.
                const QImage expected = imaging::renderRegion(
                    whole, s, imaging::firstVisibleRegion(c.width, c.height, s, v.view.viewport), imaging::kScaleBest);
                ASSERT_EQ(shown.shown.size(), expected.size());
                EXPECT_TRUE(shown.shown == expected) << "the picture differs from the whole page's";
            } catch (const imaging::Error &e) {
                shownError = e.what();
            }
            // Either both messages are empty or both carry the same text, so failing for a
            // different reason counts as a difference too.
            EXPECT_EQ(shownError, wholeError);
        }
    }
}

using fixtures::statusKb;

// A screen pixel over a great many page pixels (a wide strip in a tiny
// view) needs a grey table for its block's size only, not for every size up
// to it.
TEST(HostileFax, APageFarWiderThanItsViewCostsLittleMemory)
{
    fixtures::TempHome home;
    const std::string path = home.file("strip.tif");
    fixtures::writeRawFax(path, 65535, 40, COMPRESSION_CCITTFAX4, codedPage(home, 65535, 40, COMPRESSION_CCITTFAX4));
    auto doc = imaging::openDocument(path);
    // At a width of 1, one screen pixel spans all 65535 columns; at a width of 3, each spans
    // 21845.
    for (const QSize viewport : {QSize(1, 1), QSize(3, 2)}) {
        SCOPED_TRACE(viewport.width());
        // On Linux, writing 5 here resets the peak resident size to the current one. The temporary
        // stream closes at the end of the statement, so the reset is done before the measuring
        // starts.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const long before = statusKb("VmRSS");
        const imaging::ShownPage shown =
            imaging::readShown(*doc, 0, fitted(viewport, imaging::FitMode::Window), imaging::kScaleBest);
        // The peak is read rather than the current size, so memory taken and released again inside
        // the call still counts.
        const long grewKb = statusKb("VmHWM") - before;
        EXPECT_FALSE(shown.shown.isNull());
        // Both values are in kB, so the limit is 64 MB above the resident size before the call.
        EXPECT_LT(grewKb, 64 * 1024) << "resident memory grew by " << grewKb << " kB";
    }
}
