// A page's pixels made square before recognition, by what its file says of
// their resolution.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "text/preprocess.h"

TEST(PreparePage, NonSquarePixelsAreStretchedToSquareOnes)
{
    const struct Case {
        const char *what;
        int xres, yres;
        float unitlessX, unitlessY; // 0: the file gives none
        int preparedW, preparedH, dpi; // of the 408 x 196 page
    } cases[] = {
        {"fax at 204 x 98 dpi", 204, 98, 0, 0, 408, 408, 204},
        {"fax without a unit", 0, 0, 204, 98, 408, 408, 300},
        {"wide pixels without a unit", 0, 0, 98, 204, 849, 196, 300},
        {"square pixels without a unit", 0, 0, 200, 200, 408, 196, 300},
        {"no resolution", 0, 0, 0, 0, 408, 196, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        imaging::Image page = fixtures::textPage(408, 196, 1, c.xres, c.yres);
        page.setUnitlessResolution(c.unitlessX, c.unitlessY);
        const text::PreparedPage prepared = text::preparePage(page, [](PIX *, int) { return 0; });
        EXPECT_NEAR(prepared.pixels.width(), c.preparedW, 1);
        EXPECT_NEAR(prepared.pixels.height(), c.preparedH, 1);
        EXPECT_EQ(prepared.dpi, c.dpi);
    }
}
