#include "imaging/sandbox.h"

#include <linux/landlock.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "imaging/error.h"

namespace imaging {

namespace {

// Removes everything beneath the open directory dfd (closed here), never
// following a symbolic link; a directory the child made unreadable is
// opened up first, as its owner may.
void removeContents(int dfd)
{
    ::fchmod(dfd, 0700);
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    for (const std::string &name : names) {
        if (::unlinkat(dfd, name.c_str(), 0) == 0)
            continue;
        const int sub = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        removeContents(sub);
        ::unlinkat(dfd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// Landlock's rights by the ABI version that brought them; the headers of
// this system may be older than its kernel.
constexpr std::uint64_t kFsAbi1 = (1ull << 13) - 1; // EXECUTE .. MAKE_SYM
constexpr std::uint64_t kFsRefer = 1ull << 13; // ABI 2
constexpr std::uint64_t kFsTruncate = 1ull << 14; // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ull << 15; // ABI 5
constexpr std::uint64_t kNetBindConnectTcp = 3; // ABI 4
constexpr std::uint64_t kScopeAbstractUnixSignal = 3; // ABI 6
constexpr std::uint64_t kFsRead =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The rights a rule on a file (not a directory) may carry.
constexpr std::uint64_t kFsFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
                                        | LANDLOCK_ACCESS_FS_READ_FILE | kFsTruncate | kFsIoctlDev;

// The ruleset's attributes as the newest kernels read them; an older
// kernel accepts the longer struct as long as the fields it lacks are 0.
struct RulesetAttr {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;
    std::uint64_t scoped = 0;
};

void allow(int ruleset, const std::string &path, std::uint64_t access, std::uint64_t handled)
{
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return; // what is not there needs no rule
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            access &= kFsFileRights;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = access & handled;
        rule.parent_fd = fd;
        ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    ::close(fd);
}

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// $NAME, or $HOME/fallback when it is unset or empty.
std::string xdgDir(const char *name, const char *fallback)
{
    std::string v = env(name);
    if (!v.empty())
        return v;
    const std::string home = env("HOME");
    return home.empty() ? "" : home + "/" + fallback;
}

// A colon-separated list of directories, as GS_LIB and GS_FONTPATH hold.
std::vector<std::string> splitPath(const std::string &list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A new environment for this process with TMPDIR, TEMP and TMP naming dir.
// Built by hand rather than with setenv, whose lock another thread of the
// parent may have held when the child was forked.
void pointTemporaryFilesAt(const std::string &dir)
{
    // The environment points into these for the rest of the process, its
    // exit included (libraries read it from their finalisers), so they are
    // never destroyed. A child of a process that did this already (a
    // renderer started by the recognition helper) builds the new lists apart
    // from the ones environ still reads, then takes them over.
    static auto &own = *new std::vector<std::string>;
    static auto &env = *new std::vector<char *>;
    std::vector<std::string> nextOwn;
    std::vector<char *> nextEnv;
    for (const char *name : {"TMPDIR=", "TEMP=", "TMP="})
        nextOwn.push_back(name + dir);
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TEMP=", 5) != 0
            && std::strncmp(*e, "TMP=", 4) != 0)
            nextEnv.push_back(*e);
    for (std::string &v : nextOwn)
        nextEnv.push_back(v.data());
    nextEnv.push_back(nullptr);
    // Moving the vectors keeps their elements where they are.
    own = std::move(nextOwn);
    env = std::move(nextEnv);
    environ = env.data();
}

// Private directories are named after the process that made them.
constexpr const char *kDirPrefix = "lumeno-render-";

// A program killed while a child drew leaves its directory behind; the next
// one to draw there removes those whose maker is gone (once per place), its
// own user's directories only.
void removeStaleDirectories(const std::string &base)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(base).second)
            return;
    }
    const int bfd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bfd < 0)
        return;
    DIR *dir = ::fdopendir(bfd);
    if (!dir) {
        ::close(bfd);
        return;
    }
    std::vector<std::string> stale;
    const std::size_t prefix = std::strlen(kDirPrefix);
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix, kDirPrefix) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix, nullptr, 10);
        struct stat st {};
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH
            && ::fstatat(bfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid())
            stale.push_back(name);
    }
    for (const std::string &name : stale) {
        const int fd = ::openat(bfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            removeContents(fd);
        ::unlinkat(bfd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

} // namespace

PrivateTempDir::PrivateTempDir()
{
    std::string base = env("TMPDIR");
    if (base.empty())
        base = "/tmp";
    removeStaleDirectories(base);
    const std::string name = "/" + std::string(kDirPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    std::string tmpl = base + name;
    if (!::mkdtemp(tmpl.data())) {
        const int err = errno;
        tmpl = "/tmp" + name;
        if (base == "/tmp" || !::mkdtemp(tmpl.data()))
            throw Error(std::string("no private directory can be made (") + std::strerror(err) + ")");
    }
    path_ = tmpl;
}

PrivateTempDir::~PrivateTempDir()
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        removeContents(fd);
    ::rmdir(path_.c_str());
}

int landlockAbi()
{
    const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return v > 0 ? int(v) : 0;
}

bool enterSandbox(const std::string &input, const std::string &tempDir)
{
    pointTemporaryFilesAt(tempDir);

    const int abi = landlockAbi();
    if (abi < 1)
        return false;
    RulesetAttr attr;
    attr.handledFs = kFsAbi1 | (abi >= 2 ? kFsRefer : 0) | (abi >= 3 ? kFsTruncate : 0) | (abi >= 5 ? kFsIoctlDev : 0);
    attr.handledNet = abi >= 4 ? kNetBindConnectTcp : 0;
    attr.scoped = abi >= 6 ? kScopeAbstractUnixSignal : 0;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;

    const std::uint64_t handled = attr.handledFs;
    allow(ruleset, tempDir, handled, handled);
    allow(ruleset, input, LANDLOCK_ACCESS_FS_READ_FILE, handled);
    // Programs and libraries (a sanitizer's symbolizer among them), the
    // renderers' data and fonts, and the caches fontconfig reads.
    for (const char *path : {"/usr", "/lib", "/lib64", "/bin", "/etc/fonts", "/etc/ghostscript", "/var/lib/ghostscript",
                             "/var/cache/fontconfig", "/etc/ld.so.cache", "/etc/localtime", "/etc/papersize"})
        allow(ruleset, path, kFsRead, handled);
    for (const std::string &path :
         {xdgDir("XDG_CACHE_HOME", ".cache") + "/fontconfig", xdgDir("XDG_CONFIG_HOME", ".config") + "/fontconfig",
          xdgDir("XDG_DATA_HOME", ".local/share") + "/fonts", env("HOME").empty() ? "" : env("HOME") + "/.fonts"})
        allow(ruleset, path, kFsRead, handled);
    for (const char *list : {"GS_LIB", "GS_FONTPATH"})
        for (const std::string &path : splitPath(env(list)))
            allow(ruleset, path, kFsRead, handled);
    // Its own /proc entries (memory maps for a sanitizer's report) and the
    // null and random devices.
    allow(ruleset, "/proc/self", kFsRead, handled);
    allow(ruleset, "/dev/null", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE, handled);
    allow(ruleset, "/dev/urandom", LANDLOCK_ACCESS_FS_READ_FILE, handled);

    const bool ok =
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return ok;
}

} // namespace imaging
