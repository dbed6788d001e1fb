// The disk cache of page texts: what makes an entry found, and its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "fixtures.h"
#include "imaging/error.h"
#include "imaging/passwords.h"
#include "text/cache.h"
#include "text/settings.h"

namespace {

// A page of 100 by 100 whose one block, line and word share a box, so plainText() gives back `w`
// alone. The length of `w` sets the size of the entry made from it, which the tests of the bound
// rely on.
text::PageText pageWith(const std::string &w)
{
    text::PageText p;
    p.width = 100;
    p.height = 100;
    p.blocks.push_back(text::Block{{0, 0, 50, 10}, {text::Line{{0, 0, 50, 10}, {text::Word{{0, 0, 50, 10}, 90, w}}}}});
    return p;
}

// Replaces the whole content of the file at `path`. The stream is a temporary, so it is flushed
// and closed when the statement ends, and a stat or read on the next line sees all the bytes.
void writeText(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Stores one entry, then looks it up with one part of the key changed at a time: the page, the
// recipe, and last the file's content.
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
    // The times have to be taken before the rewrite, which sets a new modification time.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    writeText(file, "other content");
    // utimensat takes the access time first and the modification time second, both in nanoseconds.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const text::FileIdentity changed = text::identifyFile(file);
    // These two checks prove the setup: both contents are 13 bytes long and the time is put back,
    // so the miss below can come only from the content.
    EXPECT_EQ(changed.size, id.size);
    EXPECT_EQ(changed.mtimeNs, id.mtimeNs);
    EXPECT_FALSE(cache.find(changed, 2, "recipe A"));
}

// LUMENO_HOME wins while both variables are set, and gets "/cache" added; with it gone,
// XDG_CACHE_HOME counts and gets "/lumeno".
TEST(TextCache, LivesUnderLumenoHomeElseTheXdgCacheDirectory)
{
    // The environment belongs to the whole process, so the old values are kept for the tests that
    // run after this one. The checks are EXPECT, not ASSERT, so that a failure still reaches the
    // lines that put them back.
    const QByteArray savedHome = qgetenv("LUMENO_HOME"), savedXdg = qgetenv("XDG_CACHE_HOME");
    qputenv("LUMENO_HOME", "/x/home");
    qputenv("XDG_CACHE_HOME", "/x/xdg");
    EXPECT_EQ(text::defaultCacheDir(), "/x/home/cache");
    qunsetenv("LUMENO_HOME");
    EXPECT_EQ(text::defaultCacheDir(), "/x/xdg/lumeno");
    qputenv("LUMENO_HOME", savedHome);
    qputenv("XDG_CACHE_HOME", savedXdg);
}

// Both a store and a find count as a use; when a store goes past the bound, the entry whose last
// use is oldest has to go.
TEST(TextCache, StaysWithinItsBoundDroppingWhatWasUsedLongestAgo)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    const std::string big(3000, 'w');
    // A cache with ample room, used only to measure what one entry takes up as size() counts it,
    // so the bound below follows the entry format if that changes.
    const text::TextCache probe(home.file("probe"), 1 << 20);
    probe.store(id, 0, "r", pageWith(big));
    const std::uint64_t entry = probe.size();
    ASSERT_GT(entry, 3000u);

    // Room for three entries.
    const text::TextCache cache(home.file("cache"), 3 * entry + entry / 2);
    // With an entry of 3100 bytes the bound is 10850: three entries take 9300 and fit, a fourth
    // would make 12400, and dropping a single one brings it back to 9300.
    for (int page = 0; page < 3; ++page) {
        cache.store(id, page, "r", pageWith(big));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // distinct times of use
    }
    ASSERT_TRUE(cache.find(id, 0, "r")); // page 0 used again: page 1 is now the oldest
    // Keeps the find of page 0 and the store of page 3 apart in time as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cache.store(id, 3, "r", pageWith(big));
    EXPECT_LE(cache.size(), 3 * entry + entry / 2);
    // Page 0 is the first one stored, so finding it here shows that the order is by last use and
    // not by age.
    EXPECT_TRUE(cache.find(id, 0, "r"));
    EXPECT_FALSE(cache.find(id, 1, "r"));
    EXPECT_TRUE(cache.find(id, 2, "r"));
    EXPECT_TRUE(cache.find(id, 3, "r"));
}

// An encrypted PDF names /Encrypt in its trailer, wherever a read of the
// file ends; a file a password opened here is one too. Their texts are kept
// in memory within the bound, and nothing is written to the disk.
TEST(TextCache, TheTextOfAnEncryptedPdfIsKeptInMemoryOnly)
{
    fixtures::TempHome home;
    const std::size_t seam = 1 << 20; // where the first read of a file ends
    const std::string pdf = "%PDF-1.7\n", trailer = "trailer << /Size 9 /Encrypt 8 0 R >>\n%%EOF\n";
    // Fills `head` with spaces up to offset `at`, so that `tail` starts exactly there. `at` must
    // not be less than the length of `head`, or resize would cut it.
    const auto padded = [](std::string head, std::size_t at, const std::string &tail) {
        head.resize(at, ' ');
        return head + tail;
    };
    // "/Encrypt" has 8 bytes. Starting at seam - 3, "/En" ends the first read and "crypt" opens
    // the second; at seam - 8 the name ends exactly with the first read. "/Enc" at seam - 4 ends
    // both the read and the file. The last case has the trailer behind a TIFF head, so the name
    // alone must not count; its head is given with a length of 4 because it holds a zero byte.
    const struct {
        const char *name;
        std::string bytes;
        bool password; // opened here with one
        // What identifyFile must report, and so also whether the text has to stay off the disk.
        bool encrypted;
    } cases[] = {
        {"an encrypted PDF", pdf + trailer, false, true},
        {"the name across the end of a read", padded(pdf, seam - 3, "/Encrypt 8 0 R"), false, true},
        {"the name just before it", padded(pdf, seam - 8, "/Encrypt 8 0 R"), false, true},
        {"the name just after it", padded(pdf, seam, "/Encrypt 8 0 R"), false, true},
        {"a part of the name at the end of one read, the rest never", padded(pdf, seam - 4, "/Enc"), false, false},
        {"a plain PDF", pdf + "trailer << /Size 9 >>\n", false, false},
        {"a PDF a password opened", pdf + "trailer << /Size 9 >>\n", true, true},
        {"not a PDF", std::string("II*\0", 4) + trailer, false, false},
    };
    int n = 0;
    // Each case has its own file and cache directory, so the remembered password and the size
    // checked below concern that case alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = home.file("f" + std::to_string(++n) + ".pdf");
        writeText(file, c.bytes);
        // Has to come before identifyFile, since the identity carries the encrypted flag that the
        // cache goes by.
        if (c.password)
            imaging::rememberPassword(file, "s3cret");
        const text::FileIdentity id = text::identifyFile(file);
        EXPECT_EQ(id.encrypted, c.encrypted);
        const text::TextCache cache(home.file("cache" + std::to_string(n)), 1 << 20);
        cache.store(id, 0, "r", pageWith("hello"));
        EXPECT_EQ(cache.find(id, 0, "r"), pageWith("hello"));
        // Compares two truths: an encrypted file must leave the disk cache at 0 bytes, and any
        // other must leave something there.
        EXPECT_EQ(cache.size() == 0, c.encrypted);
        // A cache over another directory must miss in both cases: text held in memory is not
        // shared between directories.
        EXPECT_FALSE(text::TextCache(home.file("elsewhere"), 1 << 20).find(id, 0, "r"));
    }

    // The memory's bound is the cache's: room for two of these entries.
    const std::string file = home.file("bound.pdf");
    writeText(file, pdf + trailer);
    const text::FileIdentity id = text::identifyFile(file);
    const std::string big(3000, 'w');
    // Measured by the serialized length, as nothing reaches the disk for size() to count. The 100
    // bytes to spare are far less than a third entry, which is over 3000. There are no pauses
    // between the uses here, so their order must hold even when they follow at once.
    const text::TextCache cache(home.file("bound"), 2 * text::serialize(pageWith(big)).size() + 100);
    for (int page = 0; page < 2; ++page)
        cache.store(id, page, "r", pageWith(big));
    ASSERT_TRUE(cache.find(id, 0, "r")); // page 0 used again: page 1 is now the oldest
    cache.store(id, 2, "r", pageWith(big));
    EXPECT_TRUE(cache.find(id, 0, "r"));
    EXPECT_FALSE(cache.find(id, 1, "r"));
    EXPECT_TRUE(cache.find(id, 2, "r"));
    // Two entries are held at this point, yet size() stays 0: it counts only what is on the disk.
    EXPECT_EQ(cache.size(), 0u);
}

// An entry cut short must be taken for a miss, with neither an exception nor a part of the text.
TEST(TextCache, DamagedEntryIsAMiss)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    const text::TextCache cache(home.file("cache"), 1 << 20);
    cache.store(id, 0, "r", pageWith("hello"));
    for (const auto &e : std::filesystem::directory_iterator(cache.dir())) {
        // The bytes are read in full first, because writeText empties the same file when it opens
        // it. Only the last 4 bytes go, so the start of the entry is still intact.
        std::string bytes = fixtures::readBytes(e.path().string());
        writeText(e.path().string(), bytes.substr(0, bytes.size() - 4));
    }
    EXPECT_FALSE(cache.find(id, 0, "r"));
}

// The message names the path and the reason: the system's own words for a missing file, and a
// separate reason for a directory, which does exist.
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
            // Reached only when nothing was thrown; the loop then goes on to the next case.
            ADD_FAILURE() << "no error";
        } catch (const imaging::Error &e) {
            EXPECT_EQ(std::string(e.what()), "cannot read " + c.path + ": " + c.reason);
        }
    }
}

// Relies on a machine that has Tesseract's data for eng but not for deu or chi_sim.
TEST(TextSettings, LanguagesAreCheckedAndAMissingOneNamesItsPackage)
{
    EXPECT_EQ(text::checkLanguages("eng"), std::vector<std::string>{"eng"});
    // The missing language is named whether it comes first or second in the list. The underscore
    // of chi_sim stays in the data file's name but becomes a dash in the package's. An empty part,
    // as after "eng+", and a path such as "../eng" are refused as malformed before any data is
    // looked for.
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

// Puts things other than a regular entry at the path the cache will open, and requires a prompt
// miss for each, then a store that repairs the entry.
TEST(TextCache, WhatSitsAtAnEntrysNameIsReadOnlyWhenItIsASaneFile)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    // The bound of 1 GiB is well above the 200 MiB file made below, so that file is not ruled out
    // by the bound.
    const text::TextCache cache(home.file("cache"), 1 << 30);
    cache.store(id, 0, "r", pageWith("hello"));
    std::string entry;
    for (const auto &e : std::filesystem::directory_iterator(cache.dir()))
        entry = e.path().string();
    // The path is learnt from the directory, which holds the one entry just stored. An empty one
    // would make the cases below meaningless.
    ASSERT_FALSE(entry.empty());
    const std::string good = fixtures::readBytes(entry);
    const struct {
        const char *name;
        // Expects nothing at `entry` when called: mkfifo and create_symlink fail on a name that is
        // taken.
        std::function<void()> make;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", entry); }},
        {"directory", [&] { std::filesystem::create_directory(entry); }},
        {"huge file of the right head",
         [&] {
             writeText(entry, good);
             // Growing the file adds zeros behind the valid entry, so its first bytes look right
             // and a reader that trusts them would go on through 200 MiB.
             std::filesystem::resize_file(entry, 200u << 20);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left, a directory included; a link is removed itself, not what
        // it points to.
        std::filesystem::remove_all(entry);
        c.make();
        // find runs on a thread of its own so that a hang can be noticed. The async policy is
        // needed: a deferred call would never be ready, only run inside get().
        auto found = std::async(std::launch::async, [&] { return cache.find(id, 0, "r"); });
        if (found.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "reading the entry hangs";
            ::close(::open(entry.c_str(), O_WRONLY | O_NONBLOCK)); // lets a reader of the fifo go on
        }
        EXPECT_FALSE(found.get());
    }
    // A damaged entry is replaced by the next store, and then found.
    std::filesystem::remove_all(entry);
    // The store has to replace the link itself. Writing through it would lose the bytes in the
    // device, and the find below would miss.
    std::filesystem::create_symlink("/dev/zero", entry);
    cache.store(id, 0, "r", pageWith("again"));
    const auto found = cache.find(id, 0, "r");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->plainText(), "again");
}

// A cache that cannot be written must cost its caller nothing: store does not throw, find misses
// and size() is 0.
TEST(TextCache, ACacheThatCannotBeWrittenKeepsNothingAndFailsNothing)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif");
    writeText(file, "content");
    const text::FileIdentity id = text::identifyFile(file);
    writeText(home.file("plain"), "a file where the cache would be");
    // The directory's name is taken by a plain file, lies below a plain file, or is in /proc,
    // where not even root can create one.
    for (const std::string &dir : {home.file("plain"), home.file("plain/below"), std::string("/proc/lumeno-cache")}) {
        SCOPED_TRACE(dir);
        const text::TextCache cache(dir, 1 << 20);
        EXPECT_NO_THROW(cache.store(id, 0, "r", pageWith("hello")));
        EXPECT_FALSE(cache.find(id, 0, "r"));
        EXPECT_EQ(cache.size(), 0u);
    }
    // The file in the way must be neither replaced nor written to.
    EXPECT_EQ(fixtures::readBytes(home.file("plain")), "a file where the cache would be");
}
