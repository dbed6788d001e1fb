#pragma once
// Entry points of the format families. Only the engine calls these; the rest
// of the program goes through document.h. Every function throws imaging::Error
// with a readable description ("cannot open PATH: REASON") on failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/document.h"

namespace imaging {
class PdfPageOverlay;
}

namespace imaging::codecs {

// Throws unless `path` names a regular file once links are followed: a FIFO
// would block the reader for ever and a device could be endless ("cannot open
// /x/p: it is a FIFO, not a file"). Every opener calls this first.
void requireRegularFile(const std::string &path);

// A cleared page whose memory the system supplies only as it is written, so
// a decoder that fails early on a page bigger than its data has cost little.
// Throws Error as Image::create does.
Image zeroedPage(int w, int h, int depth, const std::string &what);

// TIFF (libtiff): multi-page, strips and tiles, all the usual compressions.
std::unique_ptr<Document> openTiff(const std::string &path);
// The same reader over a file held in memory; `name` stands for its path in
// messages.
std::unique_ptr<Document> openTiff(std::vector<std::uint8_t> bytes, const std::string &name);
// Bilevel pages are written with CCITT G4, others with LZW; resolution kept.
// With append the page is added as a new last directory of the existing file.
void writeTiff(const Image &page, const std::string &path, bool append);

// A bilevel page as its TIFF file stores it, to be copied without decoding:
// one sample of one bit, strips of whole rows, top-left origin, no predictor.
struct StoredPage {
    int width = 0, height = 0;
    std::uint16_t compression = 1; // libtiff's COMPRESSION_ code
    std::uint16_t photometric = 0; // 0 white is zero, 1 black is zero
    std::uint16_t fillOrder = 1; // 1 highest bit first, 2 lowest first
    std::uint32_t t4Options = 0;
    std::uint32_t rowsPerStrip = 0;
    // The resolution as recorded (unit 1 none, 2 inch, 3 centimetre), and
    // in dots per inch as the reader reports it (0 when not recorded).
    float xresStored = 0, yresStored = 0;
    std::uint16_t resolutionUnit = 2;
    bool hasResolution = false;
    int xres = 0, yres = 0;
    std::vector<std::vector<std::uint8_t>> strips;
};
// Page `index` of `doc` as it is stored, when `doc` is a TIFF document and
// the page is a bilevel one whose strips can be copied as they are; empty
// otherwise (the page is then decoded and written anew).
std::optional<StoredPage> storedPage(Document &doc, int index);
// CCITT G4 data of a bilevel page (black is bit 1), as one strip.
std::vector<std::uint8_t> encodeG4(const Image &page, const std::string &what);

// A TIFF file written page after page; `path` names it in messages.
class TiffOutput {
public:
    // With append the pages follow those of the existing file at `path`.
    TiffOutput(const std::string &path, bool append);
    ~TiffOutput();
    TiffOutput(const TiffOutput &) = delete;
    TiffOutput &operator=(const TiffOutput &) = delete;
    void write(const Image &page);
    // Copies the page's strips as they are.
    void write(const StoredPage &page);
    // Completes the file; a TiffOutput not closed leaves an unfinished file.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// PCX and DCX: the project's own codec (pcx.cpp).
std::unique_ptr<Document> openPcx(const std::string &path);
std::unique_ptr<Document> openDcx(const std::string &path);
// Decodes one PCX image held in memory; `what` names it in error messages.
Image decodePcx(const std::uint8_t *data, std::size_t size, const std::string &what);
std::vector<std::uint8_t> encodePcx(const Image &page);
void writePcx(const Image &page, const std::string &path);
// With append, adds the page at the end of an existing DCX (at most 1023 pages).
void writeDcx(const Image &page, const std::string &path, bool append);

// GIF, JPEG, BMP, PNG through Leptonica (raster.cpp).
std::unique_ptr<Document> openRaster(const std::string &path, Format format);
// Decodes one such image held in memory; `what` names it in error messages.
Image decodeRaster(const std::uint8_t *data, std::size_t size, Format format, const std::string &what);
void writeRaster(const Image &page, const std::string &path, Format format);

// Vector documents, rendered at kVectorRenderDpi or at a view's size (vector.cpp).
std::unique_ptr<Document> openEps(const std::string &path); // libspectre
std::unique_ptr<Document> openWmf(const std::string &path); // libwmf

// PDF (pdf.cpp): qpdf for the structure and scanned pages' own images,
// Poppler, in a bounded child process, for every other page.
std::unique_ptr<Document> openPdf(const std::string &path);
// Writes a page with qpdf, which reads an existing file (with append) and
// writes it anew, or makes a new one: for the files an added section cannot
// extend (encrypted or repaired ones). Pages as PdfOutput makes them.
void writePdfRewriting(const Image &page, const std::string &path, bool append);

// What a section added to the end of an existing PDF refers to (pdf.cpp, by
// qpdf): its page tree's root and the last cross-reference section.
struct PdfAppendPoint {
    // False when the file must be rewritten instead: it is encrypted, or
    // qpdf had to repair it, so its own cross-reference data cannot be
    // trusted as the base of an update.
    bool extendable = false;
    int pagesId = 0, pagesGen = 0; // the root of the page tree
    std::string pagesEntries; // its entries other than /Kids and /Count, as PDF text
    std::string kids; // its /Kids, "3 0 R 9 0 R ..."
    long long count = 0; // its /Count
    long long size = 0; // the trailer's /Size
    std::string rootRef, infoRef; // "N G R"; infoRef empty when there is none
    std::string firstId; // the first string of the trailer's /ID as PDF text, or empty
    long long lastXref = 0; // where the last cross-reference section starts
    long long fileSize = 0; // the file's size when it was read
    bool xrefStream = false; // whether it is a cross-reference stream
};
// Reads `path` (a PDF) and fills `out`; throws Error "LEAD: reason" for a
// file that cannot be appended to (not a PDF, locked by a password).
void pdfAppendPoint(const std::string &path, const std::string &lead, PdfAppendPoint &out);

// A PDF written page after page, each page one image at its resolution:
// bilevel CCITT G4, pages read from JPEG data as JPEG, others Flate. Bytes go
// to `sink` in order; only the cross-reference offsets are kept, so memory
// stays flat in the page count.
class PdfOutput {
public:
    using Sink = std::function<void(const void *data, std::size_t size)>;
    // A new file; `what` ("cannot write PATH") starts messages.
    PdfOutput(Sink sink, std::string what);
    // An update section after the `existingSize` bytes of the file described
    // by `point`, which the sink already holds.
    PdfOutput(Sink sink, std::string what, std::uint64_t existingSize, const PdfAppendPoint &point);
    // Drawn over each page written from now on (not owned).
    void setOverlay(PdfPageOverlay *overlay) { overlay_ = overlay; }
    // The document information of a new file: written at close.
    void setInfo(std::string title, std::string producer);
    void write(const Image &page);
    // A stored page whose data PDF can take as it is (one G4 strip); false,
    // writing nothing, for any other.
    bool write(const StoredPage &page);
    // Writes the page tree, the cross-reference section and the trailer.
    void close();
    int pagesWritten() const { return int(pageIds_.size()); }

private:
    void put(const std::string &text);
    void put(const void *data, std::size_t size);
    int beginObject(int id = 0);
    // `res`: dots per inch across and down.
    void imagePage(const std::string &imageDict, const std::string &data, int w, int h, std::pair<double, double> res);
    void flush();

    Sink sink_;
    std::string what_;
    std::string buffer_;
    std::uint64_t offset_ = 0; // of the next byte written
    std::vector<std::uint64_t> offsets_; // of the objects made here, from firstNew_ on
    int firstNew_ = 1, nextId_ = 1, pagesId_ = 0, pagesGen_ = 0;
    std::vector<int> pageIds_;
    std::optional<PdfAppendPoint> base_; // the file extended, if any
    std::uint64_t pagesOffset_ = 0;
    PdfPageOverlay *overlay_ = nullptr;
    int overlayFirst_ = 0; // the first object set aside for the overlay, 0 before
    std::optional<std::pair<std::string, std::string>> info_; // title, producer
    std::uint64_t idHash_[2] = {0xCBF29CE484222325ULL, 0x84222325CBF29CE4ULL}; // of what was written
};

} // namespace imaging::codecs
