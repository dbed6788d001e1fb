#include "imaging/foreign_render.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/error.h"
#include "imaging/sandbox.h"

// Sanitizer builds: the child's findings must reach the tests.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)             \
    || __has_feature(undefined_behavior_sanitizer)
#define LUMENO_SANITIZED 1
#endif
#endif

#ifdef LUMENO_SANITIZED
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUMENO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENO_ASAN 1
#endif
#endif
#ifdef LUMENO_ASAN
#include <sanitizer/asan_interface.h>
#endif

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

// Room the child may take beyond what it inherits, until it knows its page.
constexpr std::uint64_t kChildExtraBytes = 2048ull << 20;
// Once it does: the renderer's own working memory, and the copies of the
// page it holds at once (the renderer's bitmap, its library's image, the
// page sent back) at 4 bytes a pixel, with room to spare.
constexpr std::uint64_t kChildFloorBytes = 256ull << 20;
constexpr std::uint64_t kChildBytesPerPixel = 20;

// In a child renderer: the address space and the private writable memory
// it inherited (0 elsewhere).
struct Inherited {
    std::uint64_t address = 0, data = 0;
} g_childBase;

#ifdef LUMENO_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Sanitizers keep freed memory in quarantine for a while.
constexpr std::uint64_t kSanitizerSlackBytes = kSanitized ? 256ull << 20 : 0;

// The exit status of a child that stopped on a sanitizer finding, and of
// one whose sanitizing allocator met the memory limit (it stops there where
// the plain one would fail the allocation).
constexpr int kSanitizerExit = 86, kSanitizerOutOfMemoryExit = 87;

// The room setMemoryLimit gave last.
std::uint64_t g_childRoom = 0;

// A field of /proc/self/status in bytes, read without allocating: the
// allocator may be what failed, and signal handlers ask too. 0 when it
// cannot be read.
std::uint64_t statusBytes(const char *field)
{
    char buf[4096];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    const char *at = std::strstr(buf, field);
    if (!at)
        return 0;
    std::uint64_t kb = 0;
    for (at += std::strlen(field); *at == ' ' || *at == '\t'; ++at) {}
    for (; *at >= '0' && *at <= '9'; ++at)
        kb = kb * 10 + std::uint64_t(*at - '0');
    return kb << 10;
}

// Whether this child's memory came within reach of its limit: a drawing
// that fails then (a library's own "out of memory", a crash on an
// allocation it did not check) failed for want of memory.
bool nearMemoryLimit()
{
    constexpr std::uint64_t kNear = 64ull << 20;
    if (g_childRoom == 0)
        return false;
    const std::uint64_t peak = statusBytes("VmPeak:"), data = statusBytes("VmData:");
    return (peak && peak + kNear >= g_childBase.address + g_childRoom)
           || (data && data + kNear >= g_childBase.data + g_childRoom);
}

#ifdef LUMENO_SANITIZED
bool g_sanitizerOutOfMemory = false;

// Hands what childErrorOutput holds on to the real standard error.
void passCapturedErrors();

// A sanitizer stops the process where an allocation past the limit would
// fail; that is the memory limit reached, not a finding.
void sanitizerDied()
{
    passCapturedErrors();
    if (nearMemoryLimit())
        g_sanitizerOutOfMemory = true;
    ::_exit(g_sanitizerOutOfMemory ? kSanitizerOutOfMemoryExit : kSanitizerExit);
}
#endif
#ifdef LUMENO_ASAN
void sanitizerReport(const char *report)
{
    for (const char *kind : {"out-of-memory", "allocation-size-too-big", "rss-limit-exceeded"})
        if (std::strstr(report, kind))
            g_sanitizerOutOfMemory = true;
}
#endif

// The descriptor a path like /proc/self/fd/N or /dev/fd/N names, else -1.
int descriptorNamed(const std::string &path)
{
    for (const char *prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9)
            continue;
        int fd = 0;
        for (std::size_t i = n; i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9')
                return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

// Closes every descriptor from `from` on but those in keep.
void closeAllBut(int from, std::initializer_list<int> keep)
{
    int next = from;
    std::vector<int> sorted(keep);
    std::sort(sorted.begin(), sorted.end());
    for (int fd : sorted) {
        if (fd < next)
            continue;
        if (fd > next)
            ::close_range(unsigned(next), unsigned(fd) - 1, 0);
        next = fd + 1;
    }
    ::close_range(unsigned(next), ~0u, 0);
}

// Limits the child to `room` beyond what it inherited: in address space,
// and in private writable memory, which also counts what a sanitizer's
// allocator takes from the space it reserved at start.
void setMemoryLimit(std::uint64_t room)
{
    g_childRoom = room;
    const rlimit as{g_childBase.address + room, g_childBase.address + room};
    ::setrlimit(RLIMIT_AS, &as);
    const rlimit data{g_childBase.data + room, g_childBase.data + room};
    ::setrlimit(RLIMIT_DATA, &data);
}

// What this process holds now, from /proc/self/status.
Inherited currentMemory()
{
    Inherited m;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1)
                m.address = std::uint64_t(kb) << 10;
            else if (std::sscanf(line, "VmData: %llu kB", &kb) == 1)
                m.data = std::uint64_t(kb) << 10;
        }
        std::fclose(f);
    }
    return m;
}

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

// What the child sends after its status byte: the record's kind and the
// sizes of its parts, then the text, the numbers and, when there is one, the
// page (its PageHeader, then its rows).
struct RecordHeader {
    std::int32_t kind, hasImage;
    std::uint32_t textBytes, numberCount;
};
// Size, depth and resolution of the page.
struct PageHeader {
    std::int32_t width, height, depth, spp, xres, yres;
};
// The most a record may carry besides its page.
constexpr std::uint32_t kMaxTextBytes = 64u << 20, kMaxNumbers = 1u << 20;

// Status bytes the child sends first.
constexpr char kRecord = 1, kFailed = 0, kOutOfMemory = 2;

void sendMessage(int fd, char status, const std::string &msg)
{
    const std::uint32_t len = std::uint32_t(std::min<std::size_t>(msg.size(), 4096));
    if (writeAll(fd, &status, 1) && writeAll(fd, &len, sizeof len))
        writeAll(fd, msg.data(), len);
}

// The pipe to the parent, for the handler below.
int g_childFd = -1;

// A crash near the memory limit (an allocation a library did not check, its
// own abort on one that failed) is that limit reached.
void crashed(int sig)
{
    if (nearMemoryLimit() && writeAll(g_childFd, &kOutOfMemory, 1))
        ::_exit(0);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool sendRecord(int fd, ChildJobKind kind, const ChildResult &r)
{
    if (r.text.size() > kMaxTextBytes || r.numbers.size() > kMaxNumbers)
        throw Error("the child's answer is too large");
    PIX *pix = r.image.get();
    const RecordHeader rec{std::int32_t(kind), pix ? 1 : 0, std::uint32_t(r.text.size()),
                           std::uint32_t(r.numbers.size())};
    bool ok = writeAll(fd, &kRecord, 1) && writeAll(fd, &rec, sizeof rec) && writeAll(fd, r.text.data(), r.text.size())
              && writeAll(fd, r.numbers.data(), r.numbers.size() * sizeof(std::int64_t));
    if (!ok || !pix)
        return ok;
    const PageHeader head{pixGetWidth(pix), pixGetHeight(pix), pixGetDepth(pix),
                          pixGetSpp(pix),   pixGetXRes(pix),   pixGetYRes(pix)};
    ok = writeAll(fd, &head, sizeof head);
    const std::size_t rowBytes = std::size_t(pixGetWpl(pix)) * 4;
    for (int y = 0; ok && y < head.height; ++y)
        ok = writeAll(fd, pixGetData(pix) + std::size_t(y) * pixGetWpl(pix), rowBytes);
    return ok;
}

[[noreturn]] void runChild(int fd, ChildJobKind kind, const std::function<ChildResult()> &work,
                           const std::string &input, const std::string &tempDir)
{
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe is the child's only way out; renderers' chatter goes nowhere,
    // but a sanitizer's report must reach the test that caused it.
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        if (!kSanitized)
            ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
#ifdef LUMENO_SANITIZED
    __sanitizer_set_death_callback(sanitizerDied);
    // GCC links UndefinedBehaviorSanitizer as a runtime of its own, with
    // its own callback.
    if (void *ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        using SetCallback = void (*)(void (*)());
        if (const auto set = reinterpret_cast<SetCallback>(::dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(sanitizerDied);
        ::dlclose(ubsan);
    }
#endif
#ifdef LUMENO_ASAN
    __asan_set_error_report_callback(sanitizerReport);
#endif
    // Sanitizers watch crashes themselves (sanitizerDied).
    g_childFd = fd;
    if (!kSanitized)
        for (const int sig : {SIGABRT, SIGSEGV, SIGBUS})
            ::signal(sig, crashed);
    // Nothing the parent holds open is the drawing's business (files being
    // written, sockets, the display), but an input named by its descriptor.
    closeAllBut(STDERR_FILENO + 1, {fd, descriptorNamed(input)});
    // A hostile drawing may try to take all memory; only the child fails.
    g_childBase = currentMemory();
    if (g_childBase.address && g_childBase.data)
        setMemoryLimit(kChildExtraBytes + kSanitizerSlackBytes);
    else
        g_childBase = {};
    enterSandbox(input, tempDir);
    try {
        sendRecord(fd, kind, work());
    } catch (const std::bad_alloc &) {
        sendMessage(fd, kOutOfMemory, "");
    } catch (const std::exception &e) {
        // Libraries say "render error" or the like when an allocation fails.
        sendMessage(fd, nearMemoryLimit() ? kOutOfMemory : kFailed, e.what());
    }
    ::_exit(0);
}

// Waits until the child has exited, at most until the deadline; -1 when it
// has not.
int waitStatus(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        ::usleep(2000);
    }
}

} // namespace

namespace {

// Milliseconds; 0 for the kind's default.
std::array<std::atomic<long long>, 3> g_limits{};

std::size_t kindIndex(ChildJobKind kind)
{
    const auto k = std::size_t(kind);
    return k < g_limits.size() ? k : 0;
}

std::chrono::milliseconds defaultLimit(ChildJobKind kind)
{
    return kind == ChildJobKind::Text ? std::chrono::seconds(60) : std::chrono::seconds(kForeignRenderSeconds);
}

// "5 seconds", "1 second", "0.25 seconds".
std::string limitText(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, "%03lld", ms % 1000);
        std::string f = frac;
        while (f.back() == '0')
            f.pop_back();
        text += "." + f;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

const char *verbOf(ChildJobKind kind)
{
    return kind == ChildJobKind::Render ? "draw" : "read";
}

// In a child, while childErrorOutput runs: the file that takes standard
// error, and the standard error it stands in for.
struct ErrorCapture {
    int file = -1, saved = -1;
} g_capture;

// The captured output, at most 64 KiB, read without allocating (a
// sanitizer's death callback asks too).
std::size_t readCaptured(char *buf, std::size_t size)
{
    std::size_t n = 0;
    while (g_capture.file >= 0 && n < size) {
        const ssize_t k = ::pread(g_capture.file, buf + n, size - n, off_t(n));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        n += std::size_t(k);
    }
    return n;
}

void passCapturedErrors()
{
    if (g_capture.file < 0 || g_capture.saved < 0)
        return;
    static char buf[64 << 10];
    const std::size_t n = readCaptured(buf, sizeof buf);
    writeAll(g_capture.saved, buf, n);
}

} // namespace

std::chrono::milliseconds childTimeLimit(ChildJobKind kind)
{
    const long long ms = g_limits[kindIndex(kind)].load(std::memory_order_relaxed);
    return ms > 0 ? std::chrono::milliseconds(ms) : defaultLimit(kind);
}

void setChildTimeLimit(ChildJobKind kind, std::chrono::milliseconds limit)
{
    g_limits[kindIndex(kind)].store(std::max<long long>(0, limit.count()), std::memory_order_relaxed);
}

std::string childErrorOutput(const std::function<void()> &fn)
{
    if (g_childFd < 0 || g_capture.file >= 0) {
        fn();
        return {};
    }
    const int file = ::memfd_create("lumeno-errors", MFD_CLOEXEC);
    const int saved = file < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (file < 0 || saved < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        if (file >= 0)
            ::close(file);
        if (saved >= 0)
            ::close(saved);
        fn();
        return {};
    }
    std::fflush(stderr);
    g_capture = {file, saved};
    std::string out(64 << 10, '\0');
    // Also when fn() throws: standard error is given back, the file closed.
    struct Restore {
        std::string &out;
        ~Restore()
        {
            std::fflush(stderr);
            if (kSanitized)
                passCapturedErrors();
            out.resize(readCaptured(out.data(), out.size()));
            ::dup2(g_capture.saved, STDERR_FILENO);
            ::close(g_capture.saved);
            ::close(g_capture.file);
            g_capture = {};
        }
    };
    {
        const Restore restore{out};
        fn();
    }
    return out;
}

void setRenderWaitHook(RenderWaitHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

#ifdef LUMENO_SANITIZED
namespace {
std::shared_mutex &forkGate()
{
    static std::shared_mutex gate;
    return gate;
}
thread_local int t_pageWork = 0;
} // namespace
#endif

ThreadPageWork::ThreadPageWork()
{
#ifdef LUMENO_SANITIZED
    if (t_pageWork++ == 0)
        forkGate().lock_shared();
#endif
}

ThreadPageWork::~ThreadPageWork()
{
#ifdef LUMENO_SANITIZED
    if (--t_pageWork == 0)
        forkGate().unlock_shared();
#endif
}

namespace {

// Held around fork() alone; page work that forks lets go of its own share
// meanwhile. The child leaves its copy of the gate alone: the lock there was
// taken by a thread of the parent, and glibc unlocks a write lock only for
// the thread that took it (by its thread id, which the child's differs
// from), so the child's unlock would pass for a reader's and its next lock
// wait for ever. Alone in its copy, the child needs no gate.
class ForkWindow {
public:
    ForkWindow()
    {
#ifdef LUMENO_SANITIZED
        if (t_pageWork > 0)
            forkGate().unlock_shared();
        forkGate().lock();
#endif
    }
    ~ForkWindow()
    {
#ifdef LUMENO_SANITIZED
        const int err = errno; // fork's, for the caller
        if (::getpid() == parent_) {
            forkGate().unlock();
            if (t_pageWork > 0)
                forkGate().lock_shared();
        }
        errno = err;
#endif
    }
    ForkWindow(const ForkWindow &) = delete;
    ForkWindow &operator=(const ForkWindow &) = delete;

private:
    [[maybe_unused]] pid_t parent_ = ::getpid();
};

pid_t forkAlone()
{
    const ForkWindow window;
    return ::fork();
}

ChildResult runChildOnce(ChildJobKind kind, const std::function<ChildResult()> &work, const std::string &what,
                         const std::string &subject, const std::string &input, bool &timedOut)
{
    const auto noChild = [&](const std::string &why) {
        return Error(what + ": no process can be started to draw " + subject + " (" + why + ")");
    };
    // Destroyed after the child is gone, so nothing it left behind survives.
    std::optional<PrivateTempDir> tempDir;
    try {
        tempDir.emplace();
    } catch (const Error &e) {
        throw Error(what + ": " + e.what() + " to draw " + subject);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw noChild(std::strerror(errno));
    const pid_t pid = forkAlone();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw noChild(std::strerror(err));
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], kind, work, input, tempDir->path());
    }
    ::close(fds[1]);
    struct Child {
        pid_t pid;
        int fd;
        bool reaped = false;
        ~Child()
        {
            ::close(fd);
            if (reaped)
                return;
            ::kill(pid, SIGKILL); // harmless when it has finished
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    } child{pid, fds[0]};

    const RenderWaitHook hook = currentHook();
    const std::chrono::milliseconds limit = childTimeLimit(kind);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto outOfMemory = [&] { return Error(what + ": drawing " + subject + " needs more memory than a page may use"); };
    auto fail = [&](ReadResult r) -> Error {
        timedOut = r == ReadResult::TimedOut;
        if (timedOut)
            return Error(what + ": " + subject + " took longer than " + limitText(limit) + " to " + verbOf(kind));
        // A child that stopped on a sanitizer finding has printed its report;
        // going on would hide it behind an ordinary failure.
        if (kSanitized) {
            const int status = waitStatus(child.pid, std::chrono::steady_clock::now() + std::chrono::seconds(2));
            child.reaped = status != -1;
            if (child.reaped && WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerOutOfMemoryExit)
                return outOfMemory();
            if (child.reaped && WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerExit) {
                std::fprintf(stderr, "lumeno: the child drawing %s for \"%s\" stopped on a sanitizer finding\n",
                             subject.c_str(), what.c_str());
                tempDir.reset(); // the child is gone
                std::abort();
            }
        }
        return Error(what + ": drawing " + subject + " failed");
    };
    auto read = [&](void *buf, std::size_t n) {
        if (const ReadResult r = readAll(child.fd, buf, n, deadline, hook); r != ReadResult::Done)
            throw fail(r);
    };

    char status = 0;
    read(&status, 1);
    if (status == kOutOfMemory)
        throw outOfMemory();
    if (status != kRecord) {
        std::uint32_t len = 0;
        read(&len, sizeof len);
        if (len > 4096)
            throw fail(ReadResult::Closed);
        std::string msg(len, '\0');
        read(msg.data(), len);
        throw Error(msg);
    }
    RecordHeader rec{};
    read(&rec, sizeof rec);
    if (rec.kind != std::int32_t(kind) || rec.textBytes > kMaxTextBytes || rec.numberCount > kMaxNumbers)
        throw fail(ReadResult::Closed);
    ChildResult out;
    out.kind = kind;
    out.text.resize(rec.textBytes);
    read(out.text.data(), rec.textBytes);
    out.numbers.resize(rec.numberCount);
    read(out.numbers.data(), rec.numberCount * sizeof(std::int64_t));
    if (!rec.hasImage)
        return out;
    PageHeader head{};
    read(&head, sizeof head);
    if (head.depth != 1 && head.depth != 2 && head.depth != 4 && head.depth != 8 && head.depth != 16
        && head.depth != 32)
        throw fail(ReadResult::Closed);
    out.image = Image::create(head.width, head.height, head.depth, what);
    PIX *pix = out.image.get();
    for (int y = 0; y < head.height; ++y)
        read(pixGetData(pix) + std::size_t(y) * pixGetWpl(pix), std::size_t(pixGetWpl(pix)) * 4);
    pixSetSpp(pix, head.spp == 4 ? 4 : head.depth == 32 ? 3 : 1);
    out.image.setResolution(head.xres, head.yres);
    return out;
}

} // namespace

ChildResult runInChild(ChildJobKind kind, const std::function<ChildResult()> &work, const std::string &what,
                       const std::string &subject, const std::string &input)
{
    bool timedOut = false;
    if (!kSanitized)
        return runChildOnce(kind, work, what, subject, input, timedOut);
    // The sanitizers' allocator (GCC 12) takes none of its locks around
    // fork(): a child forked while a thread the fork gate does not cover
    // held one waits for it for ever, and ends at the time limit. Sanitizer
    // builds give a child that ran out of time one more go.
    try {
        return runChildOnce(kind, work, what, subject, input, timedOut);
    } catch (const Error &) {
        if (!timedOut)
            throw;
    }
    return runChildOnce(kind, work, what, subject, input, timedOut);
}

Image renderInChild(const std::function<Image()> &draw, const std::string &what, const std::string &subject,
                    const std::string &input)
{
    ChildResult r = runInChild(
        ChildJobKind::Render,
        [&] {
            ChildResult page;
            page.image = draw();
            if (!page.image)
                throw Error("the renderer gave no page");
            return page;
        },
        what, subject, input);
    if (!r.image)
        throw Error(what + ": drawing " + subject + " failed");
    return std::move(r.image);
}

void limitChildMemoryToPage(std::int64_t width, std::int64_t height)
{
    if (g_childBase.address == 0 || width <= 0 || height <= 0)
        return;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t room = pixels > kChildExtraBytes / kChildBytesPerPixel
                                   ? kChildExtraBytes
                                   : std::min(kChildExtraBytes, kChildFloorBytes + pixels * kChildBytesPerPixel);
    setMemoryLimit(room + kSanitizerSlackBytes);
}

} // namespace imaging
