/*
 * Stores the recognised text of pages so that a page need not be recognised twice. identifyFile
 * reads a file through once for its hash and its encryption flag; that identity, the page number
 * and the recipe from recognitionRecipe form the key, so find and store must be given the same
 * three. Texts of ordinary files become one disk file each, while those of encrypted files stay in
 * process memory, shared by all TextCache objects. Both stores drop the least recently used
 * entries once they pass maxBytes_. Disk trouble inside the cache shows up as a miss or an entry
 * not kept, whereas identifyFile throws.
 */
#include "text/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tesseract/version.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "imaging/error.h"
#include "imaging/passwords.h"
#include "text/settings.h"

namespace text {

namespace fs = std::filesystem;

namespace {

// Changes whenever the preprocessing or the way boxes are made changes, so
// that texts of the old way are not taken for the new.
constexpr char kPreprocessing[] = "square+osd20+deskew+sauvola/1";

// The first line of each disk entry. find compares it byte for byte, so changing it turns the
// entries already written into misses.
constexpr char kEntryMagic[] = "lumeno-text-cache 1\n";

// One hashing step. The multiplier is odd, so for a given h two different values of v never give
// the same result; the shift brings high bits down, since a product only carries upwards.
std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Takes eight bytes at a time, then the rest padded with zeros, then the length: 20 bytes make two
// words, a tail of 4 bytes and the number 20. The length tells a zero byte at the end from
// padding. It is mixed in at each call, so the same bytes split differently over calls give
// another hash.
std::uint64_t hashBytes(std::uint64_t h, const unsigned char *p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = mix(h, v);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    return mix(mix(h, tail), n);
}

std::string hex(std::uint64_t v)
{
    // Sixteen digits, padded with zeros, and the terminator.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// The path is left out, so a renamed file keeps its entries. Any change to the file, page or
// recipe gives a new key; the old entry is then no longer asked for and ages until it is trimmed.
std::string keyOf(const FileIdentity &file, int page, const std::string &recipe)
{
    std::ostringstream k;
    k << file.size << ' ' << file.mtimeNs << ' ' << hex(file.contentHash) << " page " << page << ' ' << recipe;
    return k.str();
}

// An entry's bytes. Only a regular file of a sane size is read: whatever else
// sits at an entry's name (a fifo, a link to a device, a file grown huge) is
// a miss, never a hang or a read without end.
bool readEntry(const std::string &path, std::string &data)
{
    constexpr std::uint64_t kMaxEntryBytes = 64u << 20;
    // O_NONBLOCK keeps the open from waiting on a fifo that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checks the open descriptor, not the path, so the file checked is the file read. The size is
    // limited before memory is set aside for it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxEntryBytes)
        return false;
    data.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    // A read may return less than asked for, so it is repeated until the size is reached. An end
    // before that means the file has shrunk, and data then holds an incomplete entry that the
    // caller must not use.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

// The entries of encrypted files, kept in memory for the session.
struct SessionEntries {
    struct Entry {
        std::string data; // the text, serialised
        // The clock value at the last use; the smallest is the first to go.
        std::uint64_t used;
    };
    // Guards all the members below.
    std::mutex mutex;
    std::map<std::string, Entry> entries; // by cache directory and key
    // The sum of the data sizes in entries, keys not counted; each insertion, replacement and
    // removal must keep it so.
    std::uint64_t bytes = 0;
    std::uint64_t clock = 0;
};

SessionEntries &sessionEntries()
{
    static SessionEntries s;
    return s;
}

} // namespace

FileIdentity identifyFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw imaging::Error("cannot read " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw imaging::Error("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw imaging::Error("cannot read " + path + ": not a regular file");
    FileIdentity id;
    // A file whose password is known counts as encrypted at once, and the search below is skipped.
    id.encrypted = imaging::knownPassword(path).has_value();
    id.size = std::uint64_t(st.st_size);
    // Widened to 64 bits before the multiplication, so the nanoseconds do not overflow.
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.stamp.device = std::uint64_t(st.st_dev);
    id.stamp.inode = std::uint64_t(st.st_ino);
    id.stamp.size = id.size;
    id.stamp.mtimeNs = id.mtimeNs;
    // An encrypted PDF names its encryption dictionary in its trailer, which
    // is never compressed: the name is looked for in the bytes as they are
    // hashed, across the seams of the reads (the tail of one read is kept in
    // front of the next).
    constexpr std::string_view kEncrypt = "/Encrypt";
    // Seven bytes: the longest piece of the name that can end a read without being a match.
    constexpr std::size_t kSeam = kEncrypt.size() - 1;
    // Reads land behind the first seven bytes, which are reserved for the kept tail. The read size
    // also affects the hash of files above 1 MiB, so changing it makes their old entries
    // unfindable.
    std::vector<unsigned char> buf(kSeam + (1 << 20));
    unsigned char *const at = buf.data() + kSeam;
    std::size_t kept = 0;
    std::optional<bool> pdf;
    // An empty file keeps this start value as its hash, because the loop ends before hashBytes
    // runs.
    std::uint64_t h = 0x243F6A8885A308D3ull;
    while (true) {
        const ssize_t got = ::read(fd, at, buf.size() - kSeam);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw imaging::Error("cannot read " + path + ": " + std::strerror(errno));
        if (got == 0)
            break;
        const std::size_t n = std::size_t(got);
        h = hashBytes(h, at, n);
        // Decided once, from the start of the file; later reads reuse the answer.
        if (!pdf)
            pdf = imaging::sniffFormat(at, n) == imaging::Format::Pdf;
        // Once the name is found the search stops, but the hashing goes on to the end. The name
        // counts wherever it stands in a PDF; for this cache that only means the text stays in
        // memory.
        if (*pdf && !id.encrypted) {
            const unsigned char *from = at - kept;
            id.encrypted = ::memmem(from, kept + n, kEncrypt.data(), kEncrypt.size()) != nullptr;
            const std::size_t tail = std::min(kSeam, kept + n);
            // If a read ends in "/Enc", those bytes are moved right in front of the next read,
            // which starts with "rypt", and the name is whole again. After a short read source and
            // target can overlap, hence memmove.
            std::memmove(at - tail, from + kept + n - tail, tail);
            kept = tail;
        }
    }
    id.contentHash = h;
    return id;
}

std::string defaultCacheDir()
{
    if (const char *home = std::getenv("LUMENO_HOME"); home && *home)
        return std::string(home) + "/cache";
    // A relative path is passed over, and HOME is tried next.
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && xdg[0] == '/')
        return std::string(xdg) + "/lumeno";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/lumeno";
}

// Puts into one line what the text depends on besides the page: engine version, preprocessing,
// languages and the state of their data files. Updating the engine or replacing a data file thus
// leads to fresh recognition.
std::string recognitionRecipe(const std::string &languages)
{
    std::string recipe = std::string("tesseract ") + TESSERACT_VERSION_STR + " " + kPreprocessing + " " + languages;
    const std::string dir = languageDataDir();
    std::size_t start = 0;
    std::vector<std::string> names;
    while (start <= languages.size()) {
        // For "deu+eng" the first pass takes "deu" and start becomes 4; the second finds no plus,
        // takes "eng" up to 7, and start becomes 8, which ends the loop.
        const std::size_t plus = std::min(languages.find('+', start), languages.size());
        names.push_back(languages.substr(start, plus - start));
        start = plus + 1;
    }
    names.push_back("osd");
    for (const std::string &lang : names) {
        struct stat st {};
        // A data file is told by its size and time. A missing one is noted as "-", so installing
        // it later changes the recipe too.
        if (::stat((dir + "/" + lang + ".traineddata").c_str(), &st) == 0)
            recipe += " " + lang + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec);
        else
            recipe += " " + lang + ":-";
    }
    return recipe;
}

// Touches nothing on disk; the directory is made by the first store that needs it. The bound
// applies to disk and memory separately.
TextCache::TextCache(std::string dir, std::uint64_t maxBytes) : dir_(std::move(dir)), maxBytes_(maxBytes) {}

std::string TextCache::entryPath(const std::string &key) const
{
    // Keys with the same hash share a name, and the later store replaces the earlier entry. size
    // and trim recognise entries by the ".txt".
    return dir_ + "/" + hex(hashBytes(0, reinterpret_cast<const unsigned char *>(key.data()), key.size())) + ".txt";
}

std::optional<PageText> TextCache::find(const FileIdentity &file, int page, const std::string &recipe) const
{
    const std::string key = keyOf(file, page, recipe);
    std::string data;
    if (file.encrypted) {
        SessionEntries &s = sessionEntries();
        {
            const std::lock_guard lock(s.mutex);
            const auto it = s.entries.find(dir_ + "\n" + key);
            if (it == s.entries.end())
                return std::nullopt;
            it->second.used = ++s.clock;
            // Copied under the lock, so that parsing can run after it is released.
            data = it->second.data;
        }
        return parse(data);
    }
    const std::string path = entryPath(key);
    if (!readEntry(path, data))
        return std::nullopt;
    // The entry names its key in full: two keys of the same hash are told apart.
    const std::string head = kEntryMagic + key + "\n";
    // An entry shorter than the head also compares unequal and is a miss.
    if (data.compare(0, head.size(), head) != 0)
        return std::nullopt;
    std::optional<PageText> text = parse(data.substr(head.size()));
    // An entry that does not parse keeps its old time, and so ages until it is replaced or
    // trimmed.
    if (text)
        ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); // used now: the last to go
    return text;
}

void TextCache::store(const FileIdentity &file, int page, const std::string &recipe, const PageText &text) const
{
    const std::string key = keyOf(file, page, recipe);
    if (file.encrypted)
        return storeInMemory(key, serialize(text));
    const std::string data = kEntryMagic + key + "\n" + serialize(text);
    std::error_code ec;
    // A failure here is not reported; the write below then fails and no entry is made.
    fs::create_directories(dir_, ec);
    const std::string path = entryPath(key);
    // A whole entry or none: written aside, then renamed into place.
    static std::atomic<unsigned> serial{0};
    // Process id and counter keep threads and processes that store the same key out of each
    // other's file. It lies in the same directory because a rename cannot cross file systems.
    const std::string tmp = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        out.close();
        // Tested after the close, since buffered data may fail to reach the disk only then.
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        fs::remove(tmp, ec);
    trim();
}

void TextCache::storeInMemory(const std::string &key, std::string data) const
{
    SessionEntries &s = sessionEntries();
    const std::lock_guard lock(s.mutex);
    // A new key gets an empty entry of size 0, so adding and replacing share the lines below. The
    // old size must be subtracted before the move overwrites e.data.
    SessionEntries::Entry &e = s.entries[dir_ + "\n" + key];
    s.bytes += data.size();
    s.bytes -= e.data.size();
    e.data = std::move(data);
    e.used = ++s.clock;
    // With a bound of 1000 and entries of 400, 500 and 300 bytes, the oldest, 400, goes and 800
    // remain. A text larger than the bound is itself removed in the end, so e must not be used
    // from here on.
    while (s.bytes > maxBytes_ && !s.entries.empty()) {
        const auto oldest = std::min_element(s.entries.begin(), s.entries.end(), [](const auto &a, const auto &b) {
            return a.second.used < b.second.used;
        });
        s.bytes -= oldest->second.data.size();
        s.entries.erase(oldest);
    }
}

std::uint64_t TextCache::size() const
{
    std::uint64_t total = 0;
    std::error_code ec;
    // A directory that does not exist gives an empty walk and a total of 0. Entries held in memory
    // are not counted.
    for (const auto &e : fs::directory_iterator(dir_, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".txt")
            total += e.file_size(ec);
    return total;
}

void TextCache::trim() const
{
    struct Entry {
        fs::path path;
        std::uint64_t size;
        std::int64_t used;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir_, ec)) {
        // Passes over the ".part" files that other stores may still be writing.
        if (e.path().extension() != ".txt")
            continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        entries.push_back({e.path(), std::uint64_t(st.st_size),
                           std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
        total += std::uint64_t(st.st_size);
    }
    if (total <= maxBytes_)
        return;
    // The modification time is the time of last use, as find renews it at each hit.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
    for (const Entry &e : entries) {
        if (total <= maxBytes_)
            break;
        // Only a file really removed lowers the total; if one cannot be removed, the loop moves on
        // to the next oldest.
        if (fs::remove(e.path, ec))
            total -= e.size;
    }
}

} // namespace text
