// The disk cache of page texts: what makes an entry found, and its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures.h"
#include "imaging/error.h"
#include "text/cache.h"
#include "text/settings.h"

namespace {

text::PageText pageWith(const std::string &w)
{
    text::PageText p;
    p.width = 100;
    p.height = 100;
    p.blocks.push_back(text::Block{{0, 0, 50, 10}, {text::Line{{0, 0, 50, 10}, {text::Word{{0, 0, 50, 10}, 90, w}}}}});
    return p;
}

void writeText(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(TextCache, FindsAnEntryOnlyForTheSameFileContentPageAndRecipe)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "first content");
    const text::FileIdentity id = text::identifyFile(file);
    const text::TextCache cache(text::defaultCacheDir(), 1 << 20);
    cache.store(id, 2, "recipe A", pageWith("hello"));

    const auto found = cache.find(id, 2, "recipe A");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->plainText(), "hello");
    EXPECT_FALSE(cache.find(id, 1, "recipe A"));
    EXPECT_FALSE(cache.find(id, 2, "recipe B"));

    // Rewritten in place with bytes of the same length and its old time: only
    // the content tells it apart.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    writeText(file, "other content");
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const text::FileIdentity changed = text::identifyFile(file);
    EXPECT_EQ(changed.size, id.size);
    EXPECT_EQ(changed.mtimeNs, id.mtimeNs);
    EXPECT_FALSE(cache.find(changed, 2, "recipe A"));
}

TEST(TextCache, LivesUnderLumenoHomeElseTheXdgCacheDirectory)
{
    const QByteArray savedHome = qgetenv("LUMENO_HOME"), savedXdg = qgetenv("XDG_CACHE_HOME");
    qputenv("LUMENO_HOME", "/x/home");
    qputenv("XDG_CACHE_HOME", "/x/xdg");
    EXPECT_EQ(text::defaultCacheDir(), "/x/home/cache");
    qunsetenv("LUMENO_HOME");
    EXPECT_EQ(text::defaultCacheDir(), "/x/xdg/lumeno");
    qputenv("LUMENO_HOME", savedHome);
    qputenv("XDG_CACHE_HOME", savedXdg);
}

TEST(TextCache, StaysWithinItsBoundDroppingWhatWasUsedLongestAgo)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    const std::string big(3000, 'w');
    const text::TextCache probe(home.file("probe"), 1 << 20);
    probe.store(id, 0, "r", pageWith(big));
    const std::uint64_t entry = probe.size();
    ASSERT_GT(entry, 3000u);

    // Room for three entries.
    const text::TextCache cache(home.file("cache"), 3 * entry + entry / 2);
    for (int page = 0; page < 3; ++page) {
        cache.store(id, page, "r", pageWith(big));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // distinct times of use
    }
    ASSERT_TRUE(cache.find(id, 0, "r")); // page 0 used again: page 1 is now the oldest
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cache.store(id, 3, "r", pageWith(big));
    EXPECT_LE(cache.size(), 3 * entry + entry / 2);
    EXPECT_TRUE(cache.find(id, 0, "r"));
    EXPECT_FALSE(cache.find(id, 1, "r"));
    EXPECT_TRUE(cache.find(id, 2, "r"));
    EXPECT_TRUE(cache.find(id, 3, "r"));
}

TEST(TextCache, DamagedEntryIsAMiss)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    const text::TextCache cache(home.file("cache"), 1 << 20);
    cache.store(id, 0, "r", pageWith("hello"));
    for (const auto &e : std::filesystem::directory_iterator(cache.dir())) {
        std::string bytes = fixtures::readBytes(e.path().string());
        writeText(e.path().string(), bytes.substr(0, bytes.size() - 4));
    }
    EXPECT_FALSE(cache.find(id, 0, "r"));
}

TEST(TextCache, IdentifyingAFileThatCannotBeReadSaysWhy)
{
    fixtures::TempHome home;
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {home.file("missing.tif"), "No such file or directory"},
        {home.path().toStdString(), "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            text::identifyFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const imaging::Error &e) {
            EXPECT_EQ(std::string(e.what()), "cannot read " + c.path + ": " + c.reason);
        }
    }
}

TEST(TextSettings, LanguagesAreCheckedAndAMissingOneNamesItsPackage)
{
    EXPECT_EQ(text::checkLanguages("eng"), std::vector<std::string>{"eng"});
    struct Case {
        const char *languages;
        const char *message;
    } cases[] = {
        {"deu+eng", "the text of pages in language deu cannot be recognised: its data "
                    "(/usr/share/tesseract-ocr/5/tessdata/deu.traineddata) is not installed; the Debian package "
                    "tesseract-ocr-deu brings it"},
        {"eng+chi_sim", "the text of pages in language chi_sim cannot be recognised: its data "
                        "(/usr/share/tesseract-ocr/5/tessdata/chi_sim.traineddata) is not installed; the Debian "
                        "package tesseract-ocr-chi-sim brings it"},
        {"eng+", "\"eng+\" is not a list of languages; give them as Tesseract names them, such as eng or deu+eng"},
        {"../eng", "\"../eng\" is not a list of languages; give them as Tesseract names them, such as eng or deu+eng"},
        {"", "\"\" is not a list of languages; give them as Tesseract names them, such as eng or deu+eng"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.languages);
        try {
            text::checkLanguages(c.languages);
            ADD_FAILURE() << "no error";
        } catch (const imaging::Error &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
