// The first page decoded ahead, while the viewer sets up its windows, must
// look exactly like the page read when the file is opened, and must never
// stand in for a file that changed in between.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

using namespace imaging;

namespace {

void writePages(const std::string &path, const std::vector<Image> &pages)
{
    // The last argument is false for page 0, which starts the file, and true for later pages,
    // which are appended: three pages give false, true, true.
    for (std::size_t i = 0; i < pages.size(); ++i)
        writePage(pages[i], path, Format::Tiff, i > 0);
}

} // namespace

TEST(FirstPagePreload, DocumentOpenedAfterwardsShowsEveryPageAsTheFileHasIt)
{
    fixtures::TempHome home;
    const std::string path = home.file("three.tif");
    std::vector<Image> pages;
    // Only this page has unequal resolutions, 200 by 100, so swapped or lost values show below.
    // The three sizes differ too, so one page cannot pass for another.
    pages.push_back(fixtures::textPage(200, 150, 1, 200, 100));
    pages.push_back(fixtures::textPage(300, 200, 1));
    pages.push_back(fixtures::textPage(400, 250, 1));
    writePages(path, pages);

    FirstPagePreload preload(path);
    // Waiting before the open makes the outcome independent of timing. Only the path links the
    // preload to the document opened next.
    preload.wait();
    const std::unique_ptr<Document> doc = openDocument(path);
    EXPECT_EQ(doc->format(), Format::Tiff);
    ASSERT_EQ(doc->pageCount(), 3);
    std::string why;
    const Image first = doc->readPage(0);
    EXPECT_TRUE(fixtures::samePixels(first, pages[0], &why)) << why;
    EXPECT_EQ(first.xres(), 200);
    EXPECT_EQ(first.yres(), 100);
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(2), pages[2], &why)) << "page 3: " << why;
    // The first page again, and as rows, once the page decoded ahead is used up.
    EXPECT_TRUE(fixtures::samePixels(doc->readPage(0), pages[0], &why)) << "page 1 again: " << why;
    EXPECT_TRUE(fixtures::samePixels(doc->readPageRows(0)->finish(), pages[0], &why)) << "page 1 as rows: " << why;
    EXPECT_EQ(fixtures::firstPageError(path), "(no error)");
}

TEST(FirstPagePreload, DamagedFirstPageStaysMarkedDamaged)
{
    fixtures::TempHome home;
    const std::string path = home.file("cut.tif");
    fixtures::writeDamagedFax(path);
    FirstPagePreload preload(path);
    preload.wait();
    // The damage mark has to survive decoding ahead, or the viewer would show a cut page as a
    // whole one.
    EXPECT_TRUE(openDocument(path)->readPage(0).damaged());
}

TEST(FirstPagePreload, FileChangedAfterTheFirstPageWasDecodedIsReadAsItIsNow)
{
    // The two pages differ in size, so a stale first page cannot pass the comparison with the new
    // one.
    const Image before = fixtures::textPage(200, 150, 1), after = fixtures::textPage(320, 240, 8);
    struct Case {
        const char *what;
        bool existsAtFirst;
        std::function<void(const std::string &)> change;
        bool opens;
    } cases[] = {
        {"replaced by another page", true, [&](const std::string &p) { writePage(after, p, Format::Tiff, false); },
         true},
        {"removed", true, [](const std::string &p) { std::remove(p.c_str()); }, false},
        {"made after", false, [&](const std::string &p) { writePage(after, p, Format::Tiff, false); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps an earlier page.tif away, so "made after" really
        // starts its preload on a missing file.
        fixtures::TempHome home;
        const std::string path = home.file("page.tif");
        if (c.existsAtFirst)
            writePage(before, path, Format::Tiff, false);
        FirstPagePreload preload(path);
        // The preload must finish on the old state before the change; otherwise it might read the
        // new file and the case would prove nothing.
        preload.wait();
        c.change(path);
        if (!c.opens) {
            // A page decoded before the removal must not hide it: opening reports the same plain
            // error as for a file that never existed.
            EXPECT_EQ(fixtures::firstPageError(path), "cannot open " + path + ": No such file or directory");
            continue;
        }
        std::string why;
        EXPECT_TRUE(fixtures::samePixels(openDocument(path)->readPage(0), after, &why)) << why;
    }
}
