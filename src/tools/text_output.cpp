#include "tools/text_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "imaging/error.h"
#include "imaging/safe_file.h"
#include "text/recognizer.h"
#include "text/text_formats.h"
#include "tools/damaged_page.h"

namespace tools {

namespace {

// "7 of 40 pages" on one line of the terminal, rewritten as pages come in.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(total > 1 && ::isatty(STDERR_FILENO) == 1) {}
    ~Progress()
    {
        if (shown_ && done_ > 0)
            std::fputs("\r\033[K", stderr);
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void pageDone()
    {
        ++done_;
        if (!shown_)
            return;
        std::fprintf(stderr, "\rlumeno-page: %zu of %zu pages", done_, total_);
        std::fflush(stderr);
    }

private:
    std::size_t total_, done_ = 0;
    bool shown_;
};

} // namespace

int writePageTexts(const std::string &path, const std::vector<int> &pages, const text::TextSettings &settings,
                   const TextOutput &output)
{
    const std::optional<text::TextFormat> format = text::textFormatNamed(output.format);
    if (!format)
        throw imaging::Error("unknown text format \"" + output.format + "\"; give txt, tsv, hocr or alto");
    // Opened first, so that a file that cannot be written is told before a
    // long recognition, and the old file stays whole until the new is done.
    std::unique_ptr<imaging::FileReplacement> file;
    // Writing the text over the scan it came from would lose the scan.
    struct stat in {
    }, out{};
    if (!output.file.empty() && ::stat(path.c_str(), &in) == 0 && ::stat(output.file.c_str(), &out) == 0
        && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw imaging::Error("cannot write " + output.file + ": it is the file whose text is read");
    if (!output.file.empty())
        file = std::make_unique<imaging::FileReplacement>(output.file);

    std::vector<text::PageOutcome> texts;
    {
        Progress progress(pages.size());
        texts = text::TextEngine(settings).pageTexts(path, pages,
                                                     [&progress](const text::PageOutcome &) { progress.pageDone(); });
    }
    std::vector<text::NumberedPage> numbered;
    std::string failure;
    for (const text::PageOutcome &t : texts) {
        numbered.push_back(text::NumberedPage{t.page + 1, t.text ? &*t.text : nullptr});
        if (!t.text && failure.empty())
            failure = t.error;
    }
    const std::string bytes = text::textFile(*format, numbered, text::TextSource{path, "Lumeno " LUMENO_VERSION});
    if (file) {
        // A run that fails leaves the old file as it was: a file with a page
        // missing would pass for a complete one with a script that checks
        // only that it is there.
        if (!failure.empty())
            throw imaging::Error(failure);
        file->write(bytes.data(), bytes.size());
        file->commit();
    } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        throw imaging::Error("cannot write the text to standard output");
    }
    // Told once the text is out, as a missing page is.
    int damaged = 0;
    for (const text::PageOutcome &t : texts)
        if (t.text && !t.text->damage.empty()) {
            tellDamagedPage(t.page + 1, path, t.text->damage, "its text");
            ++damaged;
        }
    if (!failure.empty())
        throw imaging::Error(failure);
    return damaged;
}

} // namespace tools
