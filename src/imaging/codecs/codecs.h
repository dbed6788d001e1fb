#pragma once
// Entry points of the format families. Only the engine calls these; the rest
// of the program goes through document.h. Every function throws imaging::Error
// with a readable description ("cannot open PATH: REASON") on failure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/document.h"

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

// Vector documents, rendered at kVectorRenderDpi (vector.cpp).
std::unique_ptr<Document> openEps(const std::string &path); // libspectre
std::unique_ptr<Document> openWmf(const std::string &path); // libwmf

// PDF (pdf.cpp): qpdf for the structure and scanned pages' own images,
// Poppler, in a bounded child process, for every other page.
std::unique_ptr<Document> openPdf(const std::string &path);
// Each page one image at its resolution: bilevel CCITT G4, pages read from
// JPEG data as JPEG, others Flate. With append the page goes at the end of
// the existing PDF.
void writePdf(const Image &page, const std::string &path, bool append);

} // namespace imaging::codecs
