// lumeno-ocr: recognises the pages of one file for the viewer and its tools,
// in a process of its own, so that whatever the engine does on a page cannot
// reach them. Started as
//     lumeno-ocr FILE LANGUAGES RECOGNISE PAGE_SECONDS MEMORY_MB
// it reads on standard input first the password that opens FILE: "password
// LEN", a line feed and LEN bytes (LEN 0: none), never from its arguments or
// environment, which other programs of the machine can read; then page
// numbers (from 0, in decimal), one a line. It answers each page on standard
// output with "ok PAGE LEN", "none PAGE 0" or "error PAGE LEN", a line feed
// and LEN bytes: the page's text (text/page_text.h) or the reason there is
// none. It decodes the pages itself. A request of another form ends it with
// exit status 2 and the reason on standard error.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/modules.h"
#include "imaging/passwords.h"
#include "imaging/sandbox.h"
#include "text/helper/engine.h"
#include "text/helper/pdf_text.h"
#include "text/page_text.h"

namespace {

// The caller's channel; standard output itself goes nowhere, so that what
// the libraries print cannot mix with the replies.
FILE *g_replies = stdout;

void reply(const char *kind, int page, const std::string &body)
{
    std::fprintf(g_replies, "%s %d %zu\n", kind, page, body.size());
    std::fwrite(body.data(), 1, body.size(), g_replies);
    std::fflush(g_replies);
}

// A request the caller would never send: the helper ends with its reason.
struct BadRequest {
    std::string why;
};

// More than any password box takes, little enough to hold.
constexpr std::size_t kMaxPassword = 128 << 10;

// Reads exactly `n` bytes of the request; false at its end.
bool readRequest(char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(STDIN_FILENO, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

template <typename T> bool decimal(std::string_view s, T &v)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && s[0] != '-' && ec == std::errc() && end == s.data() + s.size();
}

// The head of the request. Its line is read a byte at a time, so that none
// of the page numbers behind it is taken from the stream that reads them.
std::string readPassword()
{
    constexpr std::string_view kWord = "password ";
    std::string head;
    for (;;) {
        char c = 0;
        if (!readRequest(&c, 1))
            throw BadRequest{"the request ended before its password"};
        if (c == '\n')
            break;
        if (head.size() == 32)
            throw BadRequest{"the request does not start with \"password LEN\""};
        head += c;
    }
    std::size_t length = 0;
    if (!head.starts_with(kWord) || !decimal(std::string_view(head).substr(kWord.size()), length))
        throw BadRequest{"the request does not start with \"password LEN\""};
    if (length > kMaxPassword)
        throw BadRequest{"the request's password is longer than " + std::to_string(kMaxPassword) + " bytes"};
    std::string password(length, '\0');
    if (!readRequest(password.data(), length)) {
        ::explicit_bzero(password.data(), password.size());
        throw BadRequest{"the request ended inside its password"};
    }
    return password;
}

int pageOf(const std::string &line)
{
    int page = 0;
    if (!decimal(line, page))
        throw BadRequest{"the request asks for \"" + line.substr(0, 40) + "\", not a page number"};
    return page;
}

// Where the kernel offers Landlock and no private directory can be made,
// the helper may write no file at all: it reads its input, the engine's data
// and the system's libraries and fonts, and leaves nothing behind.
void forbidWriting()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
                             | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR
                             | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK
                             | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
                             | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3)
        attr.handled_access_fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    const int fd = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (fd < 0)
        return;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
        ::syscall(SYS_landlock_restrict_self, fd, 0);
    ::close(fd);
}

#ifdef LUMENO_TEST_HOOKS
// Lets the tests see what the caller does when a helper crashes, hangs or
// takes all the memory it may.
// LUMENO_OCR_TEST_FAULT is crash, hang, balloon or slow (the page takes
// 400 ms longer, so that a test can act while it is under way), for every
// page or, with "@N" after it, for page N (from 0) alone.
void testFault(int page)
{
    const char *env = std::getenv("LUMENO_OCR_TEST_FAULT");
    if (!env)
        return;
    std::string fault = env;
    if (const std::size_t at = fault.find('@'); at != std::string::npos) {
        if (std::atoi(fault.c_str() + at + 1) != page)
            return;
        fault.erase(at);
    }
    const char *f = fault.c_str();
    if (std::strcmp(f, "crash") == 0)
        std::abort();
    if (std::strcmp(f, "hang") == 0)
        std::this_thread::sleep_for(std::chrono::hours(1));
    if (std::strcmp(f, "slow") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (std::strcmp(f, "balloon") == 0) {
        for (;;) {
            char *p = static_cast<char *>(std::malloc(64 << 20));
            if (!p)
                throw std::bad_alloc();
            std::memset(p, 1, 64 << 20);
        }
    }
}
#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: lumeno-ocr FILE LANGUAGES RECOGNISE PAGE_SECONDS MEMORY_MB\n");
        return 2;
    }
    if (const int fd = ::dup(STDOUT_FILENO); fd >= 0) {
        if (FILE *f = ::fdopen(fd, "w")) {
            g_replies = f;
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
                ::dup2(null, STDOUT_FILENO);
        }
    }
    const std::string path = argv[1];
    text::Engine engine(argv[2]);
    const bool recognition = std::strcmp(argv[3], "1") == 0;
    const int seconds = std::max(1, std::atoi(argv[4]));
    // A page that makes the engine balloon fails here, not on the machine:
    // the helper may take so much beyond the address space it starts with
    // (its libraries; a sanitizer's shadow in a test build).
    rlim_t bytes = rlim_t(std::max(64, std::atoi(argv[5]))) << 20;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) == 1)
            bytes += rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    const rlimit lim{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &lim);
    // A crash is reported to the caller; it leaves no core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The helper writes only in a private directory of its own, removed when
    // it ends; a PDF page drawn by a child renderer makes its own beneath it.
    // Where none can be made, it may write nothing at all.
    // The format modules load from the program's own directories, which
    // the walls leave out: load them first (no input is read for that).
    for (const auto &[module, entry] :
         {std::pair{"pdf", "lumeno_format_open"}, std::pair{"pdf-draw", "lumeno_pdf_draw"},
          std::pair{"vector", "lumeno_format_open"}}) {
        std::string why;
        imaging::loadModuleSymbol(module, entry, &why);
    }
    std::optional<imaging::PrivateTempDir> scratch;
    try {
        scratch.emplace();
        imaging::enterSandbox(path, scratch->path());
    } catch (const std::exception &) {
        scratch.reset();
        forbidWriting();
    }

    std::string password;
    try {
        password = readPassword();
    } catch (const BadRequest &e) {
        std::fprintf(stderr, "lumeno-ocr: %s\n", e.why.c_str());
        return 2;
    }
    // The file is opened with it as the caller opened it; a wrong one makes
    // every page fail with the reader's reason.
    if (!password.empty())
        imaging::rememberPassword(path, password);
    std::unique_ptr<imaging::Document> doc;
    std::string openError;
    try {
        doc = imaging::openDocument(path);
    } catch (const std::exception &e) {
        openError = e.what();
    }
    text::PdfText pdfText(path, password);
    ::explicit_bzero(password.data(), password.size());
    std::string line;
    while (std::getline(std::cin, line)) {
        int page = 0;
        try {
            page = pageOf(line);
        } catch (const BadRequest &e) {
            std::fprintf(stderr, "lumeno-ocr: %s\n", e.why.c_str());
            return 2;
        }
        try {
#ifdef LUMENO_TEST_HOOKS
            testFault(page);
#endif
            if (!doc)
                throw imaging::Error(openError);
            // Text the file carries needs the page's size only, as decoded.
            imaging::Image img = doc->readPage(page);
            if (doc->format() == imaging::Format::Pdf) {
                if (std::optional<text::PageText> t = pdfText.page(page, img.width(), img.height())) {
                    reply("ok", page, text::serialize(*t));
                    continue;
                }
            }
            if (!recognition) {
                reply("none", page, "");
                continue;
            }
            text::PageText t = engine.recognise(img, seconds);
            if (img.damaged())
                t.damage = img.damageReason().empty() ? "its data cannot be decoded in full" : img.damageReason();
            reply("ok", page, text::serialize(t));
        } catch (const std::bad_alloc &) {
            reply("error", page, "the recognition helper ran out of memory");
        } catch (const std::exception &e) {
            reply("error", page, e.what());
        }
    }
    return 0;
}
