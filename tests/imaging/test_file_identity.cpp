/*
 * Checks that an identity taken from a file stays equal after nothing or a mere read, and differs
 * after an append, an in-place rewrite or a rename over it. Each case resets the file to the same
 * bytes and time, takes an identity, runs its change and compares with a second one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "fixtures.h"
#include "imaging/document.h"

using imaging::FileIdentity;

namespace {

void writeBytes(const std::string &path, const std::string &bytes, const char *mode = "wb")
{
    FILE *f = std::fopen(path.c_str(), mode);
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Sets a file's modification time, so that two writes within one clock tick
// still tell apart as they do on a real disk.
void setModified(const std::string &path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(FileIdentity, TellsEveryChangeOfAFileAndNothingElse)
{
    fixtures::TempHome home;
    const std::string file = home.file("a.tif"), other = home.file("b.tif");
    const struct {
        const char *name;
        std::function<void()> change;
        bool same;
    } cases[] = {
        {"untouched", [] {}, true},
        {"read", [&] { EXPECT_FALSE(fixtures::readBytes(file).empty()); }, true},
        {"grown in place", [&] { writeBytes(file, "more", "ab"); }, false},
        {"rewritten in place with as many bytes",
         [&] {
             writeBytes(file, "ABCDEFGH");
             // The length stays at eight bytes, so the time moving from 1000 to 2000 has to tell
             // the rewrite.
             setModified(file, 2000);
         },
         false},
        {"replaced by rename",
         [&] {
             writeBytes(other, "abcdefgh");
             // Bytes, length and modification time now equal those of the file being replaced, so
             // an identity built on these alone would miss the rename.
             setModified(other, 1000);
             ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, "abcdefgh");
        setModified(file, 1000);
        const std::optional<FileIdentity> before = FileIdentity::of(file);
        ASSERT_TRUE(before);
        c.change();
        // Two optionals are compared, and the first holds a value, so an empty second one counts
        // as a change.
        EXPECT_EQ(FileIdentity::of(file) == before, c.same);
    }
    // Nothing that could be shown: no identity.
    EXPECT_FALSE(FileIdentity::of(home.file("missing.tif")));
    EXPECT_FALSE(FileIdentity::of(home.path().toStdString()));
    EXPECT_FALSE(FileIdentity::of(""));
}
