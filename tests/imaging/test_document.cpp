/*
 * Checks the way into and out of the image library: a file's leading bytes decide its format on
 * opening, and a path's extension decides it on writing. Page sizes are tested before memory is
 * taken, and things that are not regular files are refused by every reader tried here. Failures
 * arrive as imaging::Error, and most tests compare its whole text, since the path and reason in it
 * are what a user gets to read. Files are made inside a TempHome.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/codecs/codecs.h"
#include "imaging/document.h"
#include "imaging/error.h"

using namespace imaging;

// The first four entries contain zero bytes, so they are built with an explicit length of 8; from
// a bare literal std::string would stop at the first zero and the signature would be cut short.
TEST(Sniff, RecognisesMagicBytes)
{
    struct Case {
        std::string bytes;
        Format want;
    } cases[] = {
        {std::string("II*\0\x08\0\0\0", 8), Format::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), Format::Tiff},
        {std::string("\xB1\x68\xDE\x3A\0\0\0\0", 8), Format::Dcx},
        {std::string("\x0A\x05\x01\x01\0\0\0\0", 8), Format::Pcx},
        {"GIF89a..", Format::Gif},
        {"\xFF\xD8\xFF\xE0....", Format::Jpeg},
        {"BM..............", Format::Bmp},
        {"\x89PNG\r\n\x1A\n", Format::Png},
        {"%!PS-Adobe-3.0 EPSF-3.0", Format::Eps},
        {"\xD7\xCD\xC6\x9A....", Format::Wmf},
        {"hello world", Format::Unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sniffFormat(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()), c.want)
            << formatName(c.want);
}

// FAIL() returns from the test, so an open that succeeds does not go on to the next case. The
// first reason is the system's own error text; the second comes from content that matches no
// signature under an extension that says nothing.
TEST(Open, ErrorsNameTheFileAndTheReason)
{
    fixtures::TempHome home;
    try {
        openDocument(home.file("missing.tif"));
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + home.file("missing.tif") + ": No such file or directory");
    }
    const std::string text = home.file("notes.xyz");
    FILE *f = fopen(text.c_str(), "w");
    fputs("just some text", f);
    fclose(f);
    try {
        openDocument(text);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + text + ": not an image file of a known format");
    }
}

TEST(PageSize, HostileSizesAreRefusedBeforeAllocation)
{
    EXPECT_THROW(checkPageSize(100000, 100000, 1, "x"), Error);
    EXPECT_THROW(checkPageSize(0, 10, 1, "x"), Error);
    // Sides a 32-bit header can claim must not overflow the check itself.
    EXPECT_THROW(checkPageSize(2147483647, 2147483647, 32, "x"), Error);
    // A negative side must be refused as such; turned into an unsigned number it would be a huge
    // one. The size accepted below is 4960 x 7016, about 34.8 million pixels.
    EXPECT_THROW(checkPageSize(-5, 10, 1, "x"), Error);
    EXPECT_NO_THROW(checkPageSize(4960, 7016, 1, "x"));
    try {
        Image::create(100000, 100000, 1, "big.tif");
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("100000 x 100000"), std::string::npos) << e.what();
    }
}

// The extension is matched without regard to case, so ".TIF" works. The flag makes an unknown
// extension such as ".001" a TIFF. EPS is recognised on reading but gives Unknown here, as it is
// no format for writing.
TEST(WriteFormat, ChosenByExtensionOrForcedTiff)
{
    EXPECT_EQ(formatForWrite("/a/b.TIF", false), Format::Tiff);
    EXPECT_EQ(formatForWrite("/a/b.dcx", false), Format::Dcx);
    EXPECT_EQ(formatForWrite("/a/b.jpg", false), Format::Jpeg);
    EXPECT_EQ(formatForWrite("/a/b.001", false), Format::Unknown);
    EXPECT_EQ(formatForWrite("/a/b.001", true), Format::Tiff);
    EXPECT_EQ(formatForWrite("/a/b.eps", false), Format::Unknown);
}

// Tries seven openers on five paths, 35 pairs in all. The type has to be checked before the
// ordinary open: opening a FIFO for reading waits for a writer and would hang the test, and
// /dev/zero has no end.
TEST(Open, OnlyRegularFilesAreOpened)
{
    fixtures::TempHome home;
    const std::string fifo = home.file("pipe.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link must be judged by what it points to, so the reason expected for it is the FIFO's.
    const std::string link = home.file("link-to-pipe.png");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    const std::string socketPath = home.file("sock.bmp");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    // Binding the socket is what creates its entry in the file system. The address starts zeroed,
    // and snprintf keeps the path within sun_path and terminates it.
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const std::string dir = home.file("folder.tif");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);

    using Opener = std::function<std::unique_ptr<Document>(const std::string &)>;
    // Wrapped in one function type so that a single loop can run them; the raster reader also
    // needs its format. Calling the readers directly shows that the check does not depend on
    // openDocument().
    const std::pair<const char *, Opener> openers[] = {
        {"by content", [](const std::string &p) { return openDocument(p); }},
        {"tiff", [](const std::string &p) { return codecs::openTiff(p); }},
        {"pcx", [](const std::string &p) { return codecs::openPcx(p); }},
        {"dcx", [](const std::string &p) { return codecs::openDcx(p); }},
        {"png", [](const std::string &p) { return codecs::openRaster(p, Format::Png); }},
        {"eps", [](const std::string &p) { return codecs::openEps(p); }},
        {"wmf", [](const std::string &p) { return codecs::openWmf(p); }},
    };
    const std::pair<std::string, std::string> refused[] = {
        {fifo, "it is a FIFO, not a file"},
        {link, "it is a FIFO, not a file"},
        {socketPath, "it is a socket, not a file"},
        {"/dev/zero", "it is a character device, not a file"},
        {dir, "it is a directory"},
    };
    for (const auto &[name, open] : openers)
        for (const auto &[path, reason] : refused) {
            SCOPED_TRACE(std::string(name) + " " + path);
            try {
                open(path);
                // ADD_FAILURE records the failure and carries on, so the remaining pairs are still
                // tried.
                ADD_FAILURE() << "opened";
            } catch (const Error &e) {
                EXPECT_EQ(std::string(e.what()), "cannot open " + path + ": " + reason);
            }
        }
    ::close(sock);
}
