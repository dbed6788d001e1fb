// Writing through symbolic links: the link stays a link whatever it points
// at; a loop of links is refused and left as it was.
#include <gtest/gtest.h>

#include <QDir>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"

namespace {

// lstat looks at the link itself; stat would follow it and fail on a dangling one. A path that
// does not exist also gives false.
bool isLink(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// readlink adds no terminating zero, so the string is built from the returned length. The text
// given on failure keeps a replaced link from matching an expected target.
std::string linkText(const std::string &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<not a link>") : std::string(buf, std::size_t(n));
}

TEST(SafeWriteLinks, DanglingLinksAreWrittenThroughAndStayLinks)
{
    fixtures::TempHome home;
    ASSERT_TRUE(QDir(home.path()).mkdir("sub"));
    const imaging::Image page = fixtures::textPage(64, 48, 1);
    struct Case {
        const char *link;
        // A relative target is resolved from the directory holding the link, not from the working
        // directory, so "sub/deep.tif" means that file below the test's home.
        std::string pointsTo; // as stored in the link
        std::string created; // the file the write must make
        bool append;
    };
    const Case cases[] = {
        {"dangling.tif", "missing.tif", home.file("missing.tif"), true},
        {"plain.tif", "made.tif", home.file("made.tif"), false},
        {"into-sub.tif", "sub/deep.tif", home.file("sub/deep.tif"), true},
        {"absolute.tif", home.file("abs.tif"), home.file("abs.tif"), true},
        // A chain whose last link dangles.
        {"chain.tif", "dangling2.tif", home.file("end.tif"), true},
    };
    // Needed before the loop: it makes chain.tif lead over dangling2.tif to the absent end.tif.
    // Without it, dangling2.tif would itself be the missing file.
    ASSERT_EQ(::symlink("end.tif", home.file("dangling2.tif").c_str()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = home.file(c.link);
        ASSERT_EQ(::symlink(c.pointsTo.c_str(), link.c_str()), 0);
        imaging::writePage(page, link, imaging::Format::Tiff, c.append);
        EXPECT_TRUE(isLink(link)) << "the link was replaced by a file";
        EXPECT_EQ(linkText(link), c.pointsTo);
        // Also passes when nothing was created; opening the file on the next line shows that it
        // exists and holds one page.
        ASSERT_FALSE(isLink(c.created));
        EXPECT_EQ(imaging::openDocument(c.created)->pageCount(), 1);
        // A second append goes through the link to the same file.
        if (c.append) {
            imaging::writePage(page, link, imaging::Format::Tiff, true);
            EXPECT_TRUE(isLink(link));
            EXPECT_EQ(imaging::openDocument(c.created)->pageCount(), 2);
        }
    }
    // The middle link of the chain must survive too, not just the one named in the write.
    EXPECT_TRUE(isLink(home.file("dangling2.tif")));
}

TEST(SafeWriteLinks, LoopsAreRefusedAndLeftAlone)
{
    fixtures::TempHome home;
    const std::string a = home.file("a.tif"), b = home.file("b.tif"), self = home.file("self.tif");
    ASSERT_EQ(::symlink("b.tif", a.c_str()), 0);
    ASSERT_EQ(::symlink("a.tif", b.c_str()), 0);
    ASSERT_EQ(::symlink("self.tif", self.c_str()), 0);
    // Covers a loop of two links, a to b and back, and a link that points at itself.
    for (const std::string &link : {a, self}) {
        for (bool append : {true, false}) {
            SCOPED_TRACE(link + (append ? " append" : " write"));
            try {
                imaging::writePage(fixtures::textPage(64, 48, 1), link, imaging::Format::Tiff, append);
                // Reached only if writePage returns normally; the failure is recorded and the
                // remaining combinations still run.
                ADD_FAILURE() << "a loop of links was written";
            } catch (const imaging::Error &e) {
                // The message names the link as the caller gave it, followed by the system's text
                // for ELOOP.
                EXPECT_EQ(std::string(e.what()), "cannot write " + link + ": Too many levels of symbolic links");
            }
        }
    }
    // Checked after both writing modes, so neither may have replaced or redirected a link.
    EXPECT_EQ(linkText(a), "b.tif");
    EXPECT_EQ(linkText(b), "a.tif");
    EXPECT_EQ(linkText(self), "self.tif");
    // No file was made beside them.
    EXPECT_EQ(
        QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{"a.tif", "b.tif", "self.tif"}));
}

} // namespace
