/*
 * Runs a drawing function in a forked child and carries the finished page back through a pipe, so
 * the caller ends up with either an Image or an Error. The child sends one status byte, then
 * either a PageHeader and the raw rows or a length and a message; the parent reads in exactly that
 * order, so both sides must change together. A single deadline, set after the fork, covers the
 * whole exchange. The wait hook is the state that calls share: it is kept under a mutex and copied
 * before use.
 */
#include "imaging/foreign_render.h"

#include <leptonica/allheaders.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/error.h"

namespace imaging {

namespace {

std::mutex g_hookMutex;
RenderWaitHook g_hook;

// Hands out a copy so that the lock is released before the hook runs. A hook that starts a nested
// drawing comes back here on the same thread and would hang if g_hookMutex were still held.
RenderWaitHook currentHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

// Room the child may take beyond what it inherits: a page at the size limit
// and the renderer's own working memory.
constexpr std::uint64_t kChildExtraBytes = 2048ull << 20;

// Loops because a pipe may take fewer bytes than offered. runChild ignores SIGPIPE, so a parent
// that has closed its end shows up here as a failed write and a false result, not as a signal.
bool writeAll(int fd, const void *buf, std::size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

enum class ReadResult { Done, Closed, TimedOut };

// Reads exactly n bytes unless the deadline passes or the writer goes away.
ReadResult readAll(int fd, void *buf, std::size_t n, std::chrono::steady_clock::time_point deadline,
                   const RenderWaitHook &hook)
{
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        // The time left is worked out afresh on each pass, so a child that trickles out single
        // bytes cannot stretch the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ReadResult::TimedOut;
        pollfd pfd{fd, POLLIN, 0};
        // Sleeps in slices: up to 25 ms with a hook, so that it runs regularly, otherwise up to
        // 1000 ms. The slice is never longer than the time left; with 10 ms to go, poll waits 10
        // ms.
        const int r = ::poll(&pfd, 1, int(std::min<long long>(left.count(), hook ? 25 : 1000)));
        if (r < 0 && errno != EINTR)
            return ReadResult::Closed;
        if (r <= 0) {
            if (hook)
                hook();
            continue;
        }
        const ssize_t k = ::read(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        // Zero means end of file: the child has gone before sending all n bytes.
        if (k <= 0)
            return ReadResult::Closed;
        p += k;
        n -= std::size_t(k);
    }
    return ReadResult::Done;
}

// Size, depth and resolution of the page the child sends after its status byte.
struct PageHeader {
    std::int32_t width, height, depth, spp, xres, yres;
};

[[noreturn]] void runChild(int fd, const std::function<Image()> &draw)
{
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe is the child's only way out; renderers' chatter goes nowhere.
    if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // A hostile drawing may try to take all memory; only the child fails.
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) == 1) {
            // RLIMIT_AS counts the mappings inherited from the parent too, so the limit is set
            // relative to the present size. With 4096-byte pages and a count of 50000, that is
            // 204800000 bytes plus the 2 GiB allowance.
            const std::uint64_t have = std::uint64_t(pages) * std::uint64_t(::sysconf(_SC_PAGESIZE));
            const rlimit lim{have + kChildExtraBytes, have + kChildExtraBytes};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        std::fclose(f);
    }
    try {
        Image img = draw();
        PIX *pix = img.get();
        if (!pix)
            throw Error("the renderer gave no page");
        const PageHeader head{pixGetWidth(pix), pixGetHeight(pix), pixGetDepth(pix),
                              pixGetSpp(pix),   pixGetXRes(pix),   pixGetYRes(pix)};
        // The success byte goes out only once draw() has returned a page, so after it the parent
        // can expect a header and never a message.
        bool ok = writeAll(fd, "\1", 1) && writeAll(fd, &head, sizeof head);
        // Rows are sent as whole 32-bit words, padding included. The parent creates its page with
        // the same width and depth and so expects the same number of bytes in each row.
        const std::size_t rowBytes = std::size_t(pixGetWpl(pix)) * 4;
        for (int y = 0; ok && y < head.height; ++y)
            ok = writeAll(fd, pixGetData(pix) + std::size_t(y) * pixGetWpl(pix), rowBytes);
    } catch (const std::exception &e) {
        const std::string msg = e.what();
        const std::uint32_t len = std::uint32_t(std::min<std::size_t>(msg.size(), 4096));
        if (writeAll(fd, "\0", 1) && writeAll(fd, &len, sizeof len))
            writeAll(fd, msg.data(), len);
    }
    ::_exit(0);
}

} // namespace

void setRenderWaitHook(RenderWaitHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

Image renderInChild(const std::function<Image()> &draw, const std::string &what, const std::string &subject)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Error(what + ": no process can be started to draw " + subject + " (" + std::strerror(errno) + ")");
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first, because close() may overwrite errno before the message is built.
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(what + ": no process can be started to draw " + subject + " (" + std::strerror(err) + ")");
    }
    // runChild does not return, so the child never reaches the parent's code below. The parent
    // then closes its own copy of the write end; while that stayed open, a dead child would not
    // show as end of file.
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], draw);
    }
    ::close(fds[1]);
    // Cleans up on every way out of the function, exceptions included. The kill comes before
    // waitpid so that a child still drawing cannot block the wait, and the wait keeps a finished
    // one from staying behind as a zombie.
    struct Child {
        pid_t pid;
        int fd;
        ~Child()
        {
            ::close(fd);
            ::kill(pid, SIGKILL); // harmless when it has finished
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    } child{pid, fds[0]};

    const RenderWaitHook hook = currentHook();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kForeignRenderSeconds);
    auto fail = [&](ReadResult r) -> Error {
        if (r == ReadResult::TimedOut)
            return Error(what + ": " + subject + " took longer than " + std::to_string(kForeignRenderSeconds)
                         + " seconds to draw");
        return Error(what + ": drawing " + subject + " failed");
    };
    auto read = [&](void *buf, std::size_t n) {
        if (const ReadResult r = readAll(child.fd, buf, n, deadline, hook); r != ReadResult::Done)
            throw fail(r);
    };

    char ok = 0;
    read(&ok, 1);
    if (!ok) {
        std::uint32_t len = 0;
        read(&len, sizeof len);
        // Checked before the string is allocated, against the same 4096 bytes at which runChild
        // cuts its messages.
        if (len > 4096)
            throw fail(ReadResult::Closed);
        std::string msg(len, '\0');
        read(msg.data(), len);
        throw Error(msg);
    }
    PageHeader head{};
    read(&head, sizeof head);
    // The header comes from a process that ran foreign code, so its depth is checked here and its
    // sides by Image::create, before any row is read.
    if (head.depth != 1 && head.depth != 2 && head.depth != 4 && head.depth != 8 && head.depth != 16
        && head.depth != 32)
        throw fail(ReadResult::Closed);
    Image img = Image::create(head.width, head.height, head.depth, what);
    PIX *pix = img.get();
    for (int y = 0; y < head.height; ++y)
        read(pixGetData(pix) + std::size_t(y) * pixGetWpl(pix), std::size_t(pixGetWpl(pix)) * 4);
    // A sample count of 4 is kept, which preserves alpha. Anything else follows from the depth: 3
    // for 32-bit pages, 1 for the rest.
    pixSetSpp(pix, head.spp == 4 ? 4 : head.depth == 32 ? 3 : 1);
    img.setResolution(head.xres, head.yres);
    return img;
}

} // namespace imaging
