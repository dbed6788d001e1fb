#pragma once
// PDF pages drawn by Poppler, in lumeno-pdf-draw.so. The PDF module
// (pdf.cpp) reads a file's structure and its scans' own images with qpdf, and
// loads this module only when a page must be drawn, so that opening and
// showing a scan never loads Poppler and what it brings along (NSS,
// fontconfig, the font and colour libraries).
//
// The module exports
//     extern "C" void lumeno_pdf_draw(const imaging::codecs::PdfDrawRequest *request, imaging::Image *out);
//     extern "C" int lumeno_pdf_page_count(const char *path, const char *lead, const char *password);
// Both do their work in a child renderer (foreign_render.h) and throw Error
// with messages that start with `lead`.
#include <string>

namespace imaging::codecs {

struct PdfDrawRequest {
    const char *path = "";
    int index = 0; // from 0
    double xres = 0, yres = 0; // along the page before /Rotate turns it
    bool bilevel = false; // a scan whose image is bilevel: a bilevel page
    // The picture's exact size (a page drawn for a view); 0 x 0: the page at xres x yres.
    int width = 0, height = 0;
    const char *lead = ""; // "cannot read page 3 of /x/a.pdf"
    const char *password = ""; // the one that opened the file, or empty
};

inline std::string pdfPasswordMessage(const std::string &lead)
{
    return lead + ": the PDF file is protected by a password";
}

} // namespace imaging::codecs
