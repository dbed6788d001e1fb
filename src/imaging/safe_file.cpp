#include "imaging/safe_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/error.h"

namespace fs = std::filesystem;

namespace imaging {

namespace {

std::string sysError(int e)
{
    return std::strerror(e);
}

std::string directoryOf(const std::string &file)
{
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A hidden name beside the target that nothing holds yet is found by trying.
std::string hiddenNameBeside(const std::string &target, unsigned attempt)
{
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path t(target);
    // A dot, six hex digits and at most ten digits of attempt make 17 characters, so the
    // terminator fits too.
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%06llx%u", static_cast<unsigned long long>(random() & 0xFFFFFF), attempt);
    return (t.parent_path() / ("." + t.filename().string() + suffix)).string();
}

} // namespace

fs::path FileReplacement::linkTarget(const std::string &target) const
{
    // As the kernel does: a chain longer than this is taken for a loop.
    constexpr int kMaxLinks = 40;
    fs::path t(target);
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(t.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return t;
        if (hops == kMaxLinks)
            fail(sysError(ELOOP));
        std::error_code ec;
        const fs::path next = fs::read_symlink(t, ec);
        if (ec)
            fail(ec.message());
        t = next.is_absolute() ? next : t.parent_path() / next;
    }
}

bool mayWriteFile(const std::string &path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat st {};
    // The access check passes for root whatever the mode is, so the bits decide: 0444 & 0222 is 0
    // and refuses, 0644 leaves 0200 and passes.
    if (::geteuid() == 0 && ::stat(path.c_str(), &st) == 0)
        return (st.st_mode & 0222) != 0;
    return true;
}

FileReplacement::FileReplacement(const std::string &target, std::string verb) : shown_(target), verb_(std::move(verb))
{
    if (target.empty())
        throw Error(verb_ + " a file: no file name was given");
    // Replace the file a link points to, not the link, even where that file
    // is missing yet: it is then created.
    const fs::path t = linkTarget(target);
    target_ = t.string();

    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail("it is a directory");
        if (!S_ISREG(st.st_mode))
            fail("it is not a regular file");
        // Renaming over a file needs only the directory's permission; the
        // file's own must hold as well, as for a write into the file itself.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            fail(sysError(errno));
        if (!mayWriteFile(target_))
            fail(sysError(EACCES));
        existed_ = true;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    }

    const std::string dir = directoryOf(target_);
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // Writers that want a name reach the unnamed file through /proc.
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        if (::access(path_.c_str(), W_OK) == 0) {
            unnamed_ = true;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    std::string tmpl = (fs::path(dir) / ("." + t.filename().string() + ".XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(sysError(errno));
    named_ = buf.data();
    path_ = named_;
    // mkstemp makes the file 0600; a new file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        const int e = errno;
        discard();
        fail(sysError(e));
    }
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!named_.empty())
        ::unlink(named_.c_str());
    named_.clear();
}

void FileReplacement::fail(const std::string &why) const
{
    throw Error(verb_ + " " + shown_ + ": " + why);
}

std::string FileReplacement::limitReason() const
{
    rlimit limit{};
    struct stat st {};
    // Needs the descriptor, so ask before the content is committed. With a limit of 1000 bytes, a
    // file of 1000 gives the reason and one of 999 an empty string.
    if (fd_ < 0 || ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || ::fstat(fd_, &st) != 0)
        return std::string();
    return static_cast<rlim_t>(st.st_size) >= limit.rlim_cur ? sysError(EFBIG) : std::string();
}

void FileReplacement::write(const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just goes round again for the rest; a result of 0 counts as an I/O error,
        // or the loop might never end.
        if (n <= 0)
            fail(sysError(n < 0 ? errno : EIO));
        p += n;
        size -= std::size_t(n);
    }
}

void FileReplacement::copyFrom(const std::string &source)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail(sysError(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    // The kernel copies within the filesystem (or shares the blocks).
    bool kernelCopy = true;
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own positions. If a later
        // call has to fall back to read and write, that loop carries on exactly where this one
        // stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, std::size_t(1) << 30, 0);
        if (n == 0)
            return;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            kernelCopy = false;
            break;
        }
        fail(sysError(errno));
    }
    if (!kernelCopy) {
        std::vector<char> buf(std::size_t(1) << 20);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(sysError(errno));
            if (n == 0)
                return;
            write(buf.data(), std::size_t(n));
        }
    }
}

void FileReplacement::commit()
{
    if (fd_ < 0)
        fail("the new content is gone");
    if (existed_) {
        if (::fchmod(fd_, mode_t(mode_)) != 0)
            fail(sysError(errno));
        struct stat st {};
        // Only root may hand the file back to its owner; others keep theirs.
        if (::fstat(fd_, &st) == 0 && (st.st_uid != uid_t(uid_) || st.st_gid != gid_t(gid_)))
            (void)!::fchown(fd_, uid_t(uid_), gid_t(gid_));
    }
    // Must come before the name changes hands; otherwise a crash could leave the target's name on
    // data that never reached the disk.
    if (::fsync(fd_) != 0)
        fail(sysError(errno));
    if (!unnamed_) {
        // Some filesystems report a failed write only at close. fd_ is reset either way, so that
        // discard does not close the number again.
        const int e = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        if (e)
            fail(sysError(e));
        if (::rename(named_.c_str(), target_.c_str()) != 0)
            fail(sysError(errno));
        named_.clear();
        return;
    }
    // A new file is linked straight in; an existing one is replaced by a
    // rename of a name that lives only for that moment.
    if (!existed_ && ::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        discard();
        return;
    }
    // linkat never overwrites. EEXIST means that the target appeared after the constructor looked,
    // and it is then replaced by the rename below.
    if (!existed_ && errno != EEXIST)
        fail(sysError(errno));
    // Only a name already taken leads to another try; attempt 100, the 101st, is the last.
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = hiddenNameBeside(target_, attempt);
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            fail(sysError(errno));
        }
        if (::rename(name.c_str(), target_.c_str()) != 0) {
            const int e = errno;
            ::unlink(name.c_str());
            fail(sysError(e));
        }
        discard();
        return;
    }
}

void copyFileReplacing(const std::string &from, const std::string &to)
{
    FileReplacement out(to, "cannot copy " + from + " to");
    out.copyFrom(from);
    out.commit();
}

} // namespace imaging
