#pragma once
// The disk cache of page texts. An entry is found by what the text depends
// on: the file (its size, modification time and a hash of its bytes, so a
// file rewritten in place within the same second is not mistaken for the
// old one), the page, and how the text was made (engine and language data
// versions, languages, preprocessing). The cache holds at most a set number
// of bytes; the entries used longest ago go first.
//
// The text of an encrypted PDF is what its owner protected with a password:
// it is never written to the disk, where it would outlive the session and be
// read without the password. Its entries stay in this process's memory, under
// the same keys and bound, until the program ends.
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/document.h"
#include "text/page_text.h"

namespace text {

struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t contentHash = 0;
    // The file the bytes were read from (not part of a key): a caller that
    // holds the hash for later pages checks the path still names this file.
    imaging::FileIdentity stamp;
    // An encrypted PDF, or a file a password opened here (not part of a key):
    // its texts are kept in memory only.
    bool encrypted = false;
};

// Reads the whole file once; a caller that recognises many pages keeps the
// result rather than hashing again for each. Throws imaging::Error "cannot
// read PATH: why".
FileIdentity identifyFile(const std::string &path);

// $LUMENO_HOME/cache when LUMENO_HOME is set, else $XDG_CACHE_HOME/lumeno
// (by default ~/.cache/lumeno).
std::string defaultCacheDir();

// How pages are made into text here: the engine's version, the size and time
// of each language's data, the preprocessing; part of every key.
std::string recognitionRecipe(const std::string &languages);

class TextCache {
public:
    TextCache(std::string dir, std::uint64_t maxBytes);
    const std::string &dir() const { return dir_; }

    std::optional<PageText> find(const FileIdentity &file, int page, const std::string &recipe) const;
    // Stores the entry (failures to write are not errors: the text is only
    // not kept) and then trims the cache to its bound.
    void store(const FileIdentity &file, int page, const std::string &recipe, const PageText &text) const;
    // Total bytes of the entries on disk.
    std::uint64_t size() const;

private:
    std::string entryPath(const std::string &key) const;
    void storeInMemory(const std::string &key, std::string data) const;
    void trim() const;

    std::string dir_;
    std::uint64_t maxBytes_;
};

} // namespace text
