#pragma once
// The core of an open document: its file, what the file was when it was
// read, its pages and a reader of them. A file that changes on disk is
// opened again at the next page access, never read at the offsets of its
// old content. No Qt: the headless tools use it as it is; Model (model.h)
// adds what windows share on top of it.
#include <functional>
#include <memory>
#include <string>

#include "imaging/document.h"
#include "imaging/image.h"

namespace document {

class File {
public:
    // Throws imaging::Error as imaging::openDocument does.
    explicit File(std::string path);
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    const std::string &path() const { return path_; }
    // What the file was when it was (last) opened.
    const imaging::FileIdentity &identity() const { return identity_; }
    imaging::Format format() const { return doc_->format(); }
    int pageCount() const { return doc_->pageCount(); }
    imaging::ImageKind kind() const { return doc_->kind(); }
    // The file on disk is no longer the one read.
    bool changedOnDisk() const;
    // Called after the file was opened anew because it changed.
    void setReopened(std::function<void()> f) { reopened_ = std::move(f); }

    // Runs `f(imaging::Document &)` with a reader of the file as it is now.
    // A reader busy further up the stack (a nested event loop while a page
    // is drawn) is not shared: `f` gets one of its own.
    template <typename F> decltype(auto) withReader(F &&f)
    {
        refresh();
        if (busy_) {
            std::unique_ptr<imaging::Document> own = openChecked(path_, nullptr);
            return f(*own);
        }
        busy_ = true;
        struct Release {
            bool &b;
            ~Release() { b = false; }
        } release{busy_};
        return f(*doc_);
    }
    // Decodes a page; throws imaging::Error.
    imaging::Image readPage(int index);

    // Opens a file and gives the identity it had all the while it was
    // opened (a file rewritten meanwhile is opened again).
    static std::unique_ptr<imaging::Document> openChecked(const std::string &path, imaging::FileIdentity *identity);

private:
    void refresh();

    std::string path_;
    imaging::FileIdentity identity_;
    std::unique_ptr<imaging::Document> doc_;
    bool busy_ = false;
    std::function<void()> reopened_;
};

} // namespace document
