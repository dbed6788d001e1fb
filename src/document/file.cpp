/*
 * Accepts a freshly opened document only when the identities read before and after opening are
 * equal, and opens it again before a read through withReader if the file on disk has changed
 * since.
 */
#include "document/file.h"

#include "imaging/error.h"

namespace document {

std::unique_ptr<imaging::Document> File::openChecked(const std::string &path, imaging::FileIdentity *identity)
{
    // A file rewritten while it is opened would give an index of one content
    // and pages of another: opened again until it holds still.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<imaging::FileIdentity> before = imaging::FileIdentity::of(path);
        auto doc = imaging::openDocument(path);
        const std::optional<imaging::FileIdentity> after = imaging::FileIdentity::of(path);
        if (before && after && *before == *after) {
            if (identity)
                *identity = *after;
            return doc;
        }
    }
    throw imaging::Error("cannot open " + path + ": the file keeps changing while it is read");
}

// Relies on the declaration order in the class: path_ and identity_ are constructed before doc_,
// whose initializer reads one and fills the other.
File::File(std::string path) : path_(std::move(path)), doc_(openChecked(path_, &identity_)) {}

bool File::changedOnDisk() const
{
    return imaging::FileIdentity::of(path_) != identity_;
}

void File::refresh()
{
    if (!changedOnDisk())
        return;
    // Opened into locals first: if openChecked throws, doc_ and identity_ still belong together.
    imaging::FileIdentity identity;
    std::unique_ptr<imaging::Document> doc = openChecked(path_, &identity);
    doc_ = std::move(doc);
    identity_ = identity;
    if (reopened_)
        reopened_();
}

imaging::Image File::readPage(int index)
{
    return withReader([&](imaging::Document &d) { return d.readPage(index); });
}

} // namespace document
