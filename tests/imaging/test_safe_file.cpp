// Writing user files: a failed, limited or killed write leaves the old file
// and nothing else; a finished one keeps the old file's permissions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/image.h"
#include "imaging/render.h"
#include "imaging/safe_file.h"

using fixtures::readFile;
using fixtures::writeFile;

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Hidden and system entries are listed too, so a leftover temporary file with a dot in front of
// its name would show up. Symbolic links to files count as files here, and the list is sorted by
// name, so tests can compare it with a literal list.
QStringList filesIn(const fixtures::TempHome &home)
{
    return QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A page whose every encoding is far larger than a few kilobytes.
imaging::Image noisyPage()
{
    QImage img(400, 400, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::uint32_t x = 12345;
    for (int y = 0; y < img.height(); ++y)
        for (int i = 0; i < img.width(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32. The colours come from the top three bytes
            // because the low bits of such a generator repeat after short periods and would
            // compress.
            x = x * 1103515245u + 12345u;
            img.setPixel(i, y, qRgb(int(x >> 24) & 255, int(x >> 16) & 255, int(x >> 8) & 255));
        }
    return imaging::fromQImage(img);
}

// Runs `work` in a child under a file size limit of `limit` bytes, with the
// signal that the limit raises ignored as the programs do; returns what the
// child's Error said, or "(no error)".
template <typename F> std::string underSizeLimit(rlim_t limit, F work)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return "(no pipe)";
    // The limit is set in a forked child, since a lowered hard limit could not be raised again by
    // an ordinary process and would hit the later tests.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        // The default action of SIGXFSZ kills the process. Once it is ignored, a write over the
        // limit fails with EFBIG, which the system words as "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        std::string said = "(no error)";
        // Any std::exception becomes the returned text, not just imaging::Error, so `work` can
        // also throw a plain runtime_error to send a result of its own back to the parent.
        try {
            work();
        } catch (const std::exception &e) {
            said = e.what();
        }
        (void)!::write(pipeFd[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // The parent closed its own write end first, or read() would not see the end of the data. The
    // message is drained before waitpid(), so a long one cannot leave the child blocked on a full
    // pipe.
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        said.append(buf, std::size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "(child died with signal " + std::to_string(WTERMSIG(status)) + ")";
    return said;
}

bool unnamedFilesWorkIn(const QString &dir)
{
    // O_TMPFILE takes a directory and makes a file without a name in it. Filesystems that lack the
    // feature fail the open; where it works, closing the descriptor discards the file.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Returns the permission bits with setuid, setgid and sticky, or 0 when the path cannot be
// examined. stat() follows links, so a link reports the mode of its target.
unsigned modeOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(SafeWrite, FileSizeLimitIsReportedAndLeavesTheOriginalAlone)
{
    const imaging::Image page = noisyPage();
    struct Case {
        const char *name;
        imaging::Format format;
        bool append;
        const char *verb;
    };
    const Case cases[] = {
        {"a.tif", imaging::Format::Tiff, false, "cannot write"},
        {"a.tif", imaging::Format::Tiff, true, "cannot append to"},
        {"a.dcx", imaging::Format::Dcx, false, "cannot write"},
        {"a.dcx", imaging::Format::Dcx, true, "cannot append to"},
        {"a.pcx", imaging::Format::Pcx, false, "cannot write"},
        {"a.png", imaging::Format::Png, false, "cannot write"},
        {"a.jpg", imaging::Format::Jpeg, false, "cannot write"},
        {"a.gif", imaging::Format::Gif, false, "cannot write"},
        {"a.bmp", imaging::Format::Bmp, false, "cannot write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.append ? " append" : ""));
        fixtures::TempHome home;
        const std::string target = home.file(c.name);
        // The original: one small page, so an append has something to add to.
        imaging::writePage(fixtures::textPage(64, 48, 1), target, c.format, false);
        const QByteArray before = readFile(q(target));
        // The limit leaves room for the old content plus 4 KiB, so an append has space to begin
        // with but cannot fit the noisy page, which is 400 * 400 * 3 = 480,000 bytes of raw
        // colour.
        const rlim_t limit = rlim_t(before.size()) + 4096;
        const std::string said = underSizeLimit(limit, [&] { imaging::writePage(page, target, c.format, c.append); });
        EXPECT_EQ(said, std::string(c.verb) + " " + target + ": File too large");
        EXPECT_EQ(readFile(q(target)), before);
        // A partly written temporary file would appear as a second name here.
        EXPECT_EQ(filesIn(home), QStringList{QString::fromLatin1(c.name)});
    }
}

// Random dots: a bilevel page that fax coding makes no smaller.
imaging::Image noisyBilevelPage()
{
    // At one bit per pixel this is 1200 * 1200 / 8 = 180,000 bytes, well above both the 64 KiB
    // disk and the 8192 byte limit it is written against.
    QImage img(1200, 1200, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    std::uint32_t x = 54321;
    for (int y = 0; y < img.height(); ++y)
        for (int i = 0; i < img.bytesPerLine(); ++i) {
            x = x * 1103515245u + 12345u;
            img.scanLine(y)[i] = uchar(x >> 24);
        }
    return imaging::fromQImage(img);
}

// Every writer tells a full disk in the system's words, TIFF as well (libtiff
// itself only says what it was doing when the write failed).
TEST(SafeWrite, FullDiskIsToldInTheSystemsWords)
{
    const imaging::Image colour = noisyPage(), bilevel = noisyBilevelPage();
    // The G4 case needs a page that is still one bit deep after the conversion from QImage.
    ASSERT_EQ(bilevel.depth(), 1);
    const struct {
        const char *name;
        imaging::Format format;
        const imaging::Image &page;
    } cases[] = {
        {"g4.tif", imaging::Format::Tiff, bilevel}, {"lzw.tif", imaging::Format::Tiff, colour},
        {"a.dcx", imaging::Format::Dcx, colour},    {"a.pcx", imaging::Format::Pcx, colour},
        {"a.png", imaging::Format::Png, colour},    {"a.bmp", imaging::Format::Bmp, colour},
    };
    fixtures::TempHome home;
    const std::string disk = home.file("disk");
    // The mount point is made before the fork, so that the child finds it there.
    ASSERT_TRUE(QDir().mkpath(q(disk)));
    // A 64 KiB tmpfs, mounted in a child's own mount namespace.
    const std::string said = underSizeLimit(RLIM_INFINITY, [&] {
        // Making "/" private recursively keeps the new mount from spreading to the parent's
        // namespace; the tmpfs goes away with the child. These calls need privileges, and without
        // them the test is skipped.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            throw std::runtime_error("(no tmpfs)");
        std::string all;
        for (const auto &c : cases) {
            try {
                imaging::writePage(c.page, disk + "/" + c.name, c.format, false);
                all += std::string(c.name) + " written\n";
            } catch (const imaging::Error &e) {
                all += std::string(e.what()) + "\n";
            }
        }
        // The child's memory is not shared with the parent, so the collected lines travel back as
        // the text of an exception that underSizeLimit() catches.
        throw std::runtime_error(all);
    });
    if (said == "(no tmpfs)")
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string expected;
    for (const auto &c : cases)
        expected += "cannot write " + disk + "/" + c.name + ": No space left on device\n";
    EXPECT_EQ(said, expected);

    // Under the file size limit the TIFF writer tells that too, without the
    // caller's help.
    const std::string limited = home.file("limited.tif");
    // This calls the codec directly and not through writePage(), so the system's words must come
    // from writeTiff() itself.
    EXPECT_EQ(underSizeLimit(8192, [&] { imaging::codecs::writeTiff(bilevel, limited, false); }),
              "cannot write " + limited + ": File too large");
}

TEST(SafeWrite, CopyUnderTheLimitLeavesTheTargetAlone)
{
    fixtures::TempHome home;
    const std::string from = home.file("big.bin"), to = home.file("copy.bin");
    // The source is eight times the limit, so the copy fails after it has begun.
    writeFile(q(from), QByteArray(64 * 1024, 'x'));
    writeFile(q(to), "old copy");
    const std::string said = underSizeLimit(8192, [&] { imaging::copyFileReplacing(from, to); });
    EXPECT_EQ(said, "cannot copy " + from + " to " + to + ": File too large");
    EXPECT_EQ(readFile(q(to)), "old copy");
    EXPECT_EQ(filesIn(home), (QStringList{"big.bin", "copy.bin"}));
}

TEST(SafeWrite, KilledWriterLeavesNoFileBehind)
{
    fixtures::TempHome home;
    if (!unnamedFilesWorkIn(home.path()))
        GTEST_SKIP() << "the filesystem of " << home.path().toStdString() << " has no unnamed files";
    const std::string target = home.file("pages.tif");
    writeFile(q(target), "the original");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Half a new content written, then killed before it is committed.
        imaging::FileReplacement out(target);
        const std::string chunk(1 << 20, 'n');
        out.write(chunk.data(), chunk.size());
        (void)!::write(ready[1], "w", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child reports that its chunk is written, so the kill lands between the
    // write and any commit. SIGKILL cannot be caught, so no destructor in the child gets to clean
    // up.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Confirms that the child was still waiting when it was killed and had not ended by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(q(target)), "the original");
    EXPECT_EQ(filesIn(home), QStringList{"pages.tif"});
}

TEST(SafeWrite, ReplacementKeepsPermissionsAndReplacesTheLinkedFile)
{
    fixtures::TempHome home;
    const std::string real = home.file("real.tif"), link = home.file("link.tif");
    imaging::writePage(fixtures::textPage(64, 48, 1), real, imaging::Format::Tiff, false);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The link's target is a relative name, resolved from the directory that holds the link.
    ASSERT_EQ(::symlink("real.tif", link.c_str()), 0);

    // Appending through the link must add the page to real.tif, keep its 0640 mode and leave the
    // link a link.
    imaging::writePage(fixtures::textPage(64, 48, 1), link, imaging::Format::Tiff, true);
    EXPECT_EQ(imaging::openDocument(real)->pageCount(), 2);
    EXPECT_EQ(modeOf(real), 0640u);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(filesIn(home), (QStringList{"link.tif", "real.tif"}));

    // A new file is made with the usual permissions.
    const mode_t mask = ::umask(022);
    imaging::writePage(fixtures::textPage(64, 48, 1), home.file("new.png"), imaging::Format::Png, false);
    ::umask(mask);
    EXPECT_EQ(modeOf(home.file("new.png")), 0644u);
}

// The check goes by the file's permission bits, so it holds as well when
// the tests run as root, who could write any file.
TEST(SafeWrite, ReadOnlyFileIsNotReplaced)
{
    fixtures::TempHome home;
    const std::string target = home.file("kept.tif");
    imaging::writePage(fixtures::textPage(64, 48, 1), target, imaging::Format::Tiff, false);
    const QByteArray before = readFile(q(target));
    // Write permission is removed for the owner as well, so even an append by the owner has to be
    // refused.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    try {
        imaging::writePage(fixtures::textPage(64, 48, 1), target, imaging::Format::Tiff, true);
        ADD_FAILURE() << "a read-only file was written";
    } catch (const imaging::Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot append to " + target + ": Permission denied");
    }
    EXPECT_EQ(readFile(q(target)), before);
    EXPECT_EQ(modeOf(target), 0444u);
    EXPECT_EQ(filesIn(home), QStringList{"kept.tif"});
}
