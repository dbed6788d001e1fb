#pragma once
// Writing user files so that nothing is lost: the new content goes to an
// unnamed file in the target's directory (O_TMPFILE) and takes the target's
// place only when it is complete. A write that fails, runs into the file
// size limit or is killed leaves the target as it was and no file behind.
// Where the filesystem has no unnamed files, a hidden named one beside the
// target is used instead and removed on any failure.
#include <cstddef>
#include <filesystem>
#include <string>

namespace imaging {

class FileReplacement {
public:
    // Opens a new content for `target`. A symbolic link is followed: the
    // file it points to is replaced (or made, when missing), the link stays;
    // a loop of links is refused ("Too many levels of symbolic links"). An existing target the
    // user may not write is refused, as writing the file itself would be.
    // Failures throw Error "VERB TARGET: reason", with TARGET as given.
    explicit FileReplacement(const std::string &target, std::string verb = "cannot write");
    ~FileReplacement(); // discards the new content unless committed
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // A name under which writers that take a file name open the new content.
    const std::string &path() const { return path_; }
    // Whether the target was there when the replacement began.
    bool targetExisted() const { return existed_; }

    // Puts the target's current bytes into the new content (to add to them).
    void copyTarget() { copyFrom(target_); }
    // Puts the bytes of `source` into the new content.
    void copyFrom(const std::string &source);
    // Appends bytes to the new content.
    void write(const void *data, std::size_t size);
    // The new content becomes the target: the old file's permissions and
    // owner are kept, the data reach the disk, then it takes the name.
    void commit();

    // The reason to show for a writer's failure when it lies with the file
    // size limit ("File too large"); empty otherwise.
    std::string limitReason() const;
    // "VERB TARGET: why".
    [[noreturn]] void fail(const std::string &why) const;

private:
    void discard();
    std::filesystem::path linkTarget(const std::string &target) const;

    std::string shown_; // the target as the user named it
    std::string target_; // the file that is replaced (a link resolved)
    std::string verb_;
    std::string path_; // what writers open
    std::string named_; // the named temporary file, when there is one
    int fd_ = -1;
    bool unnamed_ = false;
    bool existed_ = false;
    unsigned mode_ = 0;
    long long uid_ = -1, gid_ = -1;
};

// Copies `from` over `to` through a FileReplacement. Throws Error
// "cannot copy FROM to TO: reason".
void copyFileReplacing(const std::string &from, const std::string &to);

// Whether the user may write the existing file `path`. Root may write any
// file, yet a file without any write permission is read-only on purpose:
// it is treated as not writable for root as well.
bool mayWriteFile(const std::string &path);

} // namespace imaging
