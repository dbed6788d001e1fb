#include "text/recognizer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/modules.h"
#include "imaging/passwords.h"
#include "text/cache.h"

extern char **environ;

namespace text {

namespace {

using Clock = std::chrono::steady_clock;

// One helper process and the page it works on. The socket is both its
// standard input (page numbers) and output (replies); a socket, so that a
// helper gone away makes a write fail instead of raising SIGPIPE here.
struct Helper {
    pid_t pid = -1;
    int fd = -1;
    std::string buf;
    int page = -1; // -1: idle
    Clock::time_point deadline;
};

std::string describeExit(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char *name = ::sigdescr_np(sig);
        return std::string("the recognition helper stopped (") + (name ? name : "signal " + std::to_string(sig)) + ")";
    }
    return "the recognition helper ended unexpectedly (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

// Ends the helper and returns how it ended.
int reap(Helper &h, bool kill)
{
    if (h.fd >= 0)
        ::close(h.fd);
    h.fd = -1;
    if (kill)
        ::kill(h.pid, SIGKILL);
    int status = 0;
    while (::waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {}
    h.pid = -1;
    return status;
}

// The head of every helper's requests: the password that opened the file
// here (empty: none). It goes over the socket only, never in the helper's
// arguments or environment, which other programs of the machine can read.
void sendPassword(int fd, const std::string &password)
{
    std::string head = "password " + std::to_string(password.size()) + "\n" + password;
    std::size_t sent = 0;
    while (sent < head.size()) {
        const ssize_t n = ::send(fd, head.data() + sent, head.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    ::explicit_bzero(head.data(), head.size());
}

bool spawnHelper(const std::string &program, const std::vector<std::string> &args, const std::string &password,
                 Helper &h, std::string &why)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        why = std::string("no recognition helper can be started (") + std::strerror(errno) + ")";
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, sv[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The engine's OpenMP threads make a page slower; pages run side by side instead.
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0)
            env.emplace_back(*e);
    env.emplace_back("OMP_THREAD_LIMIT=1");
    std::vector<char *> envp, argv;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string &s : all)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        why = "the recognition helper " + program + " cannot be started (" + std::strerror(rc) + ")";
        return false;
    }
    h = Helper{};
    h.pid = pid;
    h.fd = sv[0];
    // A helper that cannot take it has ended: its first page finds that out.
    sendPassword(h.fd, password);
    return true;
}

bool sendPage(Helper &h, int page)
{
    const std::string line = std::to_string(page) + "\n";
    return ::send(h.fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
}

struct Reply {
    std::string kind; // ok, none, error
    int page = -1;
    std::string body;
};

// Takes one whole reply off the front of `buf`, if there is one. A reply
// that is not of the form ("KIND PAGE LEN", KIND one of ok, none and error,
// numbers in decimal and in range) leaves `bad` set.
std::optional<Reply> takeReply(std::string &buf, bool &bad)
{
    const std::size_t nl = buf.find('\n');
    if (nl == std::string::npos) {
        bad = buf.size() > 256;
        return std::nullopt;
    }
    const std::string_view head(buf.data(), nl);
    const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 == head.npos ? head.size() : sp1 + 1);
    Reply r;
    unsigned long long len = 0;
    const auto number = [](std::string_view s, auto &v) {
        const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size();
    };
    if (sp2 == head.npos || !number(head.substr(sp1 + 1, sp2 - sp1 - 1), r.page) || r.page < 0
        || !number(head.substr(sp2 + 1), len) || len > (64u << 20)) {
        bad = true;
        return std::nullopt;
    }
    r.kind = std::string(head.substr(0, sp1));
    if (r.kind != "ok" && r.kind != "none" && r.kind != "error") {
        bad = true;
        return std::nullopt;
    }
    if (buf.size() - nl - 1 < len)
        return std::nullopt;
    r.body = buf.substr(nl + 1, len);
    buf.erase(0, nl + 1 + len);
    return r;
}

// A helper's reason as a message can show it: its first line, not too long,
// and something when it gave nothing.
std::string reasonOf(const std::string &body)
{
    constexpr std::size_t kMaxReason = 500;
    std::string why = body.substr(0, std::min(body.find_first_of("\r\n"), kMaxReason));
    if (why.size() == kMaxReason) {
        // Not in the middle of a character.
        while (!why.empty() && (static_cast<unsigned char>(why.back()) & 0xC0) == 0x80)
            why.pop_back();
        if (!why.empty() && static_cast<unsigned char>(why.back()) >= 0xC0)
            why.pop_back();
        why += "...";
    }
    return why.empty() ? "the recognition helper gave no reason" : why;
}

bool isPdf(const std::string &path)
{
    unsigned char head[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(head), sizeof head);
    return imaging::sniffFormat(head, std::size_t(in.gcount())) == imaging::Format::Pdf;
}

} // namespace

PageOutcome pageFailure(const std::string &path, int page, const std::string &why)
{
    PageOutcome o;
    o.page = page;
    o.error = "the text of page " + std::to_string(page + 1) + " of " + path + " cannot be read: " + why;
    return o;
}

bool mayCarryText(const std::string &path)
{
    return isPdf(path);
}

int runningHelpers(const std::string &path)
{
    namespace fs = std::filesystem;
    int n = 0;
    std::error_code ec;
    for (const fs::directory_entry &task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;) {
            std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
            std::string program, file;
            std::getline(cmdline, program, '\0');
            std::getline(cmdline, file, '\0');
            if (program.ends_with("/lumeno-ocr") && (path.empty() || file == path))
                ++n;
        }
    }
    return n;
}

std::string helperProgram()
{
    if (const char *env = std::getenv("LUMENO_OCR_HELPER"); env && *env)
        return env;
    for (const std::string &dir : imaging::moduleDirectories()) {
        std::string path = dir + "/lumeno-ocr";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

TextEngine::TextEngine(TextSettings settings, std::string cacheDir)
    : settings_(std::move(settings)), cacheDir_(cacheDir.empty() ? defaultCacheDir() : std::move(cacheDir))
{}

namespace {

// One run of helpers over the pages the cache did not have: pages go to
// idle helpers, helpers are started while pages wait (up to the workers),
// and each reply, crash or timeout settles its page.
class HelperRun {
public:
    using Finish = std::function<void(PageOutcome)>;

    // `helpers` are the caller's: idle ones are given pages and stay when
    // the run ends, so that a caller may keep them for its next run.
    HelperRun(const std::string &path, const TextSettings &settings, std::vector<int> queue, Finish finish,
              std::function<void(const PageText &, int)> keep, std::vector<Helper> &helpers)
        : path_(path),
          queue_(std::move(queue)),
          finish_(std::move(finish)),
          keep_(std::move(keep)),
          program_(helperProgram()),
          limit_(std::max(settings.pageSeconds, 1)),
          maxHelpers_(std::size_t(effectiveWorkers(settings))),
          args_{path, settings.languages, settings.recognition ? "1" : "0", std::to_string(limit_.count()),
                std::to_string(std::max(settings.memoryMB, 64))},
          password_(imaging::knownPassword(path).value_or(std::string())),
          helpers_(helpers)
    {}

    // Whatever way a run ends (an exception from a callback included), no
    // helper is left with a page whose reply no one will read.
    ~HelperRun()
    {
        for (Helper &h : helpers_)
            if (h.pid >= 0 && h.page >= 0)
                reap(h, true);
        dropEnded();
        ::explicit_bzero(password_.data(), password_.size());
    }

    void run(const std::atomic<bool> *cancel)
    {
        while (next_ < queue_.size() || busy()) {
            if (cancel && cancel->load()) {
                cancelAll();
                return;
            }
            feedIdle();
            startHelpers();
            if (!helpers_.empty())
                waitForReplies();
            dropEnded();
        }
    }

    void fail(int page, const std::string &why) { finish_(pageFailure(path_, page, why)); }

private:
    bool busy() const
    {
        return std::any_of(helpers_.begin(), helpers_.end(), [](const Helper &h) { return h.page >= 0; });
    }

    // The helper has ended (or must): its page, if any, fails with `why`.
    void gone(Helper &h, const std::string &why)
    {
        if (h.pid >= 0)
            reap(h, true);
        if (h.page >= 0)
            fail(h.page, why);
        h.page = -1;
    }

    // The helper ended on its own (a crash, or a kill from outside: the
    // out-of-memory killer, a user). Its page gets one more go in a fresh
    // helper, since the cause may have been elsewhere; a page that ends its
    // helper again fails with the reason.
    void lost(Helper &h, int status)
    {
        const int page = h.page;
        if (page >= 0 && retried_.insert(page).second) {
            h.page = -1;
            if (h.pid >= 0)
                reap(h, true);
            queue_.insert(queue_.begin() + std::ptrdiff_t(next_), page);
            return;
        }
        gone(h, describeExit(status));
    }

    void failRest(const std::string &why)
    {
        for (; next_ < queue_.size(); ++next_)
            fail(queue_[next_], why);
    }

    void cancelAll()
    {
        for (Helper &h : helpers_)
            gone(h, "cancelled");
        failRest("cancelled");
    }

    void give(Helper &h)
    {
        h.page = queue_[next_++];
        h.deadline = Clock::now() + limit_;
        if (!sendPage(h, h.page)) {
            // A kept helper may have ended while it waited for this page.
            const int status = reap(h, true);
            lost(h, status);
        }
    }

    void feedIdle()
    {
        for (Helper &h : helpers_)
            if (h.pid >= 0 && h.page < 0 && next_ < queue_.size())
                give(h);
    }

    void startHelpers()
    {
        while (helpers_.size() < maxHelpers_ && next_ < queue_.size()) {
            if (program_.empty())
                return failRest("the recognition helper lumeno-ocr is not installed");
            Helper h;
            std::string why;
            if (!spawnHelper(program_, args_, password_, h, why))
                return failRest(why);
            give(h);
            if (h.pid >= 0)
                helpers_.push_back(std::move(h));
        }
    }

    void dropEnded()
    {
        helpers_.erase(std::remove_if(helpers_.begin(), helpers_.end(), [](const Helper &h) { return h.pid < 0; }),
                       helpers_.end());
    }

    void waitForReplies()
    {
        std::vector<pollfd> fds;
        auto wait = std::chrono::milliseconds(100); // to see a cancel soon
        const auto now = Clock::now();
        for (const Helper &h : helpers_) {
            fds.push_back({h.fd, POLLIN, 0});
            if (h.page >= 0)
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(h.deadline - now)
                                          + std::chrono::milliseconds(1));
        }
        const int r = ::poll(fds.data(), nfds_t(fds.size()), int(std::max<long long>(wait.count(), 0)));
        if (r < 0 && errno != EINTR)
            throw imaging::Error(std::string("waiting for the recognition helper failed: ") + std::strerror(errno));
        for (std::size_t i = 0; i < helpers_.size(); ++i) {
            Helper &h = helpers_[i];
            if (r > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                readFrom(h);
            if (h.pid >= 0 && h.page >= 0 && Clock::now() >= h.deadline)
                gone(h, "its recognition took longer than " + std::to_string(limit_.count()) + " seconds");
        }
    }

    void readFrom(Helper &h)
    {
        char chunk[65536];
        const ssize_t n = ::recv(h.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            const int status = reap(h, true);
            return lost(h, status);
        }
        h.buf.append(chunk, std::size_t(n));
        bool bad = false;
        while (std::optional<Reply> reply = takeReply(h.buf, bad)) {
            if (reply->page != h.page) {
                bad = true;
                break;
            }
            const int page = h.page;
            h.page = -1;
            settle(page, *reply);
        }
        if (bad)
            gone(h, "the recognition helper gave a reply of an unknown form");
    }

    void settle(int page, const Reply &reply)
    {
        if (reply.kind == "none")
            return fail(page, "recognition is off");
        if (reply.kind != "ok")
            return fail(page, reasonOf(reply.body));
        std::optional<PageText> t = parse(reply.body);
        if (!t)
            return fail(page, "the recognition helper gave text of an unknown form");
        keep_(*t, page);
        PageOutcome o;
        o.page = page;
        o.text = std::move(t);
        finish_(std::move(o));
    }

    const std::string &path_;
    std::vector<int> queue_;
    std::size_t next_ = 0;
    std::set<int> retried_; // pages given again after their helper ended
    Finish finish_;
    std::function<void(const PageText &, int)> keep_;
    const std::string program_;
    const std::chrono::seconds limit_;
    const std::size_t maxHelpers_;
    const std::vector<std::string> args_;
    std::string password_; // what opened the file here; the helpers are given it
    std::vector<Helper> &helpers_;
};

// Ends every helper of a set when it goes.
struct HelperSet {
    std::vector<Helper> helpers;
    HelperSet() = default;
    HelperSet(const HelperSet &) = delete;
    HelperSet &operator=(const HelperSet &) = delete;
    ~HelperSet()
    {
        for (Helper &h : helpers)
            if (h.pid >= 0)
                reap(h, true);
    }
};

} // namespace

std::vector<PageOutcome> TextEngine::pageTexts(const std::string &path, const std::vector<int> &pages,
                                               const std::function<void(const PageOutcome &)> &onPage,
                                               const std::atomic<bool> *cancel)
{
    const FileIdentity file = identifyFile(path);
    if (settings_.recognition)
        checkLanguages(settings_.languages);
    const std::string recipe = recognitionRecipe(settings_.languages);
    const TextCache cache(cacheDir_, std::uint64_t(std::max(settings_.cacheMB, 1)) << 20);

    std::map<int, PageOutcome> done;
    auto finish = [&](PageOutcome o) {
        if (onPage)
            onPage(o);
        done[o.page] = std::move(o);
    };
    std::vector<int> queue;
    for (const int page : pages) {
        if (done.count(page) || std::find(queue.begin(), queue.end(), page) != queue.end())
            continue;
        if (std::optional<PageText> t = cache.find(file, page, recipe)) {
            PageOutcome o;
            o.page = page;
            o.text = std::move(t);
            o.fromCache = true;
            finish(std::move(o));
        } else {
            queue.push_back(page);
        }
    }
    // Without recognition only a file's own text can be had.
    const bool helpersWanted = !queue.empty() && (settings_.recognition || isPdf(path));
    HelperSet helpers;
    HelperRun run(
        path, settings_, helpersWanted ? queue : std::vector<int>{}, finish,
        [&](const PageText &t, int page) { cache.store(file, page, recipe, t); }, helpers.helpers);
    if (!helpersWanted)
        for (const int page : queue)
            run.fail(page, "recognition is off");
    run.run(cancel);

    std::vector<PageOutcome> out;
    out.reserve(pages.size());
    for (const int page : pages)
        out.push_back(done[page]);
    return out;
}

struct FileRecogniser::Kept {
    HelperSet helpers;
};

FileRecogniser::FileRecogniser(std::string path, FileIdentity file, std::string recipe, TextSettings settings,
                               std::string cacheDir)
    : path_(std::move(path)),
      file_(file),
      recipe_(std::move(recipe)),
      settings_(std::move(settings)),
      cache_(cacheDir.empty() ? defaultCacheDir() : std::move(cacheDir), std::uint64_t(std::max(settings_.cacheMB, 1))
                                                                             << 20),
      pdf_(isPdf(path_)),
      kept_(std::make_unique<Kept>())
{}

FileRecogniser::~FileRecogniser() = default;

bool FileRecogniser::serves(const std::string &path, const FileIdentity &file) const
{
    return path == path_ && file.stamp == file_.stamp && file.contentHash == file_.contentHash;
}

PageOutcome FileRecogniser::page(int page, const std::atomic<bool> *cancel)
{
    PageOutcome out;
    out.page = page;
    if (std::optional<PageText> t = cache_.find(file_, page, recipe_)) {
        out.text = std::move(t);
        out.fromCache = true;
        return out;
    }
    // The helper reads the file by its path: whatever it makes of a file
    // that is no longer the one hashed is not that file's text.
    const auto same = [&] { return imaging::FileIdentity::of(path_) == file_.stamp; };
    const std::vector<int> queue{page};
    HelperRun run(
        path_, settings_, queue, [&](PageOutcome o) { out = std::move(o); }, [](const PageText &, int) {},
        kept_->helpers.helpers);
    if (!same())
        run.fail(page, kChangedSinceOpened);
    else if (!settings_.recognition && !pdf_)
        run.fail(page, "recognition is off");
    else
        run.run(cancel);
    if (out.text) {
        if (same())
            cache_.store(file_, page, recipe_, *out.text);
        else
            run.fail(page, kChangedSinceOpened);
    }
    return out;
}

} // namespace text
