/*
 * Takes pages one at a time, encodes them into a work file and swaps that file in for the target
 * at the end. beginWrite picks the subclass for the format; addPage then calls its add or
 * addStored, and commit calls its finish before the replacement is committed. Those calls run
 * through guarded, which remembers a failure and refuses further work. TIFF, DCX and the one-page
 * formats reach the work file by its name, PDF through a byte sink, with a rewriting fallback for
 * a PDF that cannot be extended.
 */
#include "imaging/page_writer.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/safe_file.h"

namespace fs = std::filesystem;

namespace imaging {

PageWriter::PageWriter(const std::string &path, Format format, const std::string &verb)
    : path_(path), verb_(verb), format_(format), out_(std::make_unique<FileReplacement>(path, verb))
{}

PageWriter::~PageWriter() = default;

PdfPageOverlay::~PdfPageOverlay() = default;

const std::string &PageWriter::workPath() const
{
    return out_->path();
}

FileReplacement &PageWriter::out()
{
    return *out_;
}

bool PageWriter::addStored(Document &, int)
{
    return false;
}

// Runs one encoding step and latches failed_ when it throws an Error. From then on addPage and
// commit throw before touching the half-written content, so a caller that swallows the first error
// still cannot commit it.
template <typename Fn> void PageWriter::guarded(Fn &&fn)
{
    if (failed_)
        throw Error(verb_ + " " + path_ + ": an earlier page could not be written");
    try {
        fn();
    } catch (const Error &e) {
        // What is written is unfinished now: it never takes the target's place.
        failed_ = true;
        // Writers describe a full disk and the file size limit each in their
        // own words; the limit is told plainly.
        if (const std::string limit = out_->limitReason(); !limit.empty())
            out_->fail(limit);
        // The user knows the file by its own name, not by the temporary one.
        std::string msg = e.what();
        const std::string &work = out_->path();
        for (std::size_t at; (at = msg.find(work)) != std::string::npos;)
            msg.replace(at, work.size(), path_);
        throw Error(msg);
    }
}

void PageWriter::addPage(const Image &page)
{
    // Checked outside guarded, so an empty image is refused without marking the writer as failed,
    // and further pages can still be added.
    if (!page)
        throw Error("cannot write " + path_ + ": there is no image to write");
    guarded([&] { add(page); });
    // Counted after add returns: inside add, pageCount() is the zero-based place of the page being
    // written, which the DCX and single-page writers test.
    ++pages_;
}

std::optional<std::string> PageWriter::addPage(Document &source, int index)
{
    std::optional<std::string> damage;
    guarded([&] {
        if (addStored(source, index))
            return;
        const Image page = source.readPage(index);
        if (page.damaged())
            damage = page.damageReason();
        add(page);
    });
    ++pages_;
    return damage;
}

void PageWriter::commit()
{
    if (pages_ == 0)
        throw Error("cannot write " + path_ + ": there is no image to write");
    // finish has to come first: it closes the TIFF or PDF encoder, which completes the content
    // before it takes the target's place.
    guarded([&] { finish(); });
    out_->commit();
}

namespace {

std::string upperName(Format f)
{
    std::string name = formatName(f);
    for (char &c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

class TiffPageWriter final : public PageWriter {
public:
    TiffPageWriter(const std::string &path, bool append) : PageWriter(path, Format::Tiff, verbFor(path, append))
    {
        const bool extend = append && out().targetExisted();
        // The encoder opens the work file by name, so the old pages must be copied there before
        // tiff_ is made.
        if (extend)
            out().copyTarget();
        // The constructor does not run inside guarded, so it swaps the work file's name for the
        // target's in the message itself.
        try {
            tiff_.emplace(workPath(), extend);
        } catch (const Error &e) {
            std::string msg = e.what();
            for (std::size_t at; (at = msg.find(workPath())) != std::string::npos;)
                msg.replace(at, workPath().size(), path);
            throw Error(msg);
        }
    }
    // Static because it is evaluated for the base constructor's argument, before the object
    // exists. Appending to a missing file reads as "cannot write".
    static std::string verbFor(const std::string &path, bool append)
    {
        std::error_code ec;
        return append && fs::exists(path, ec) ? "cannot append to" : "cannot write";
    }

private:
    void add(const Image &page) override { tiff_->write(page); }
    bool addStored(Document &source, int index) override
    {
        const std::optional<codecs::StoredPage> stored = codecs::storedPage(source, index);
        if (!stored)
            return false;
        tiff_->write(*stored);
        return true;
    }
    void finish() override { tiff_->close(); }

    std::optional<codecs::TiffOutput> tiff_;
};

class DcxPageWriter final : public PageWriter {
public:
    DcxPageWriter(const std::string &path, bool append)
        : PageWriter(path, Format::Dcx, TiffPageWriter::verbFor(path, append))
    {
        extend_ = append && out().targetExisted();
        if (extend_)
            out().copyTarget();
    }

private:
    // The page table of a DCX file has room for every page from the start,
    // so each page is one more entry and data at the end.
    void add(const Image &page) override { codecs::writeDcx(page, workPath(), extend_ || pageCount() > 0); }
    void finish() override {}

    // Decides how the first page is written. When false, page 0 is passed to writeDcx with false
    // and page 1 onwards with true; when true, even page 0 is added after the copied ones.
    bool extend_ = false;
};

class PdfPageWriter final : public PageWriter {
public:
    PdfPageWriter(const std::string &path, const WriteOptions &options)
        : PageWriter(path, Format::Pdf, TiffPageWriter::verbFor(path, options.append)), overlay_(options.overlay)
    {
        const bool append = options.append;
        auto sink = [this](const void *data, std::size_t n) { out().write(data, n); };
        const std::string what = "cannot write " + workPath();
        if (!(append && out().targetExisted())) {
            pdf_.emplace(sink, what);
            pdf_->setOverlay(overlay_.get());
            if (!options.title.empty() || !options.producer.empty())
                pdf_->setInfo(options.title, options.producer);
            return;
        }
        // The append point is read from the target itself, before the copy is made, and the size
        // check below ties the two together. If the target had 5000 bytes when it was parsed and
        // the copy has 5200, the point does not describe the copy and the append is refused.
        codecs::PdfAppendPoint point;
        codecs::pdfAppendPoint(path, "cannot append to " + path, point);
        out().copyTarget();
        if (!point.extendable) {
            rewrite_ = true;
            return;
        }
        struct stat st {};
        if (::stat(workPath().c_str(), &st) != 0)
            out().fail("the copy of the file cannot be read");
        // The update refers to the file as it was read.
        if (st.st_size != point.fileSize)
            out().fail("the file changed while it was read");
        pdf_.emplace(sink, what, std::uint64_t(st.st_size), point);
        pdf_->setOverlay(overlay_.get());
    }

private:
    void add(const Image &page) override
    {
        if (rewrite_)
            codecs::writePdfRewriting(page, workPath(), true);
        else
            pdf_->write(page);
    }
    bool addStored(Document &source, int index) override
    {
        if (rewrite_)
            return false;
        const std::optional<codecs::StoredPage> stored = codecs::storedPage(source, index);
        // Finding a stored page is not enough: the encoder may still turn it down, and false then
        // sends the page to the decoding path.
        return stored && pdf_->write(*stored);
    }
    void finish() override
    {
        if (pdf_)
            pdf_->close();
    }

    // Declared before pdf_, which is given a raw pointer to the overlay, so that the overlay is
    // destroyed after the encoder.
    std::shared_ptr<PdfPageOverlay> overlay_;
    std::optional<codecs::PdfOutput> pdf_;
    bool rewrite_ = false; // a file that is written anew for each page
};

// PCX, GIF, JPEG, BMP, PNG: one page, written when it is added.
class SinglePageWriter final : public PageWriter {
public:
    SinglePageWriter(const std::string &path, Format format) : PageWriter(path, format, "cannot write"), format_(format)
    {}

private:
    void add(const Image &page) override
    {
        // Thrown inside guarded, so trying a second page also spoils the writer: a later commit
        // fails even though the first page was written.
        if (pageCount() > 0)
            throw Error("cannot write " + target() + ": a " + upperName(format_) + " file holds one page");
        if (format_ == Format::Pcx)
            codecs::writePcx(page, workPath());
        else
            codecs::writeRaster(page, workPath(), format_);
    }
    void finish() override {}

    Format format_;
};

} // namespace

std::unique_ptr<PageWriter> beginWrite(const std::string &path, Format format, const WriteOptions &options)
{
    if (path.empty())
        throw Error("cannot write an image: no file name was given");
    if (options.append && format != Format::Tiff && format != Format::Dcx && format != Format::Pdf)
        throw Error("cannot append a page to " + path + ": only TIFF, DCX and PDF files hold several pages");
    switch (format) {
    case Format::Tiff: return std::make_unique<TiffPageWriter>(path, options.append);
    case Format::Dcx: return std::make_unique<DcxPageWriter>(path, options.append);
    case Format::Pdf: return std::make_unique<PdfPageWriter>(path, options);
    case Format::Pcx:
    case Format::Gif:
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Png: return std::make_unique<SinglePageWriter>(path, format);
    case Format::Unknown:
    case Format::Eps:
    case Format::Wmf: break;
    }
    throw Error("cannot write " + path + ": no writer for this file type");
}

} // namespace imaging
