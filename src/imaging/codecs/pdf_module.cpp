// The entry of lumeno-pdf.so: PDF, whose libraries (Poppler with Qt's GUI
// module, qpdf) are loaded only with this module.
#include <cstring>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

// The caller owns the returned document and must delete it: release() gives up the smart pointer's
// hold, since a C-linkage entry passes a bare pointer.
extern "C" __attribute__((visibility("default"))) imaging::Document *lumeno_format_open(const char *format,
                                                                                        const char *path)
{
    if (std::strcmp(format, imaging::formatName(imaging::Format::Pdf)) == 0)
        return imaging::codecs::openPdf(path).release();
    throw imaging::Error(std::string("cannot open ") + path + ": this module does not read " + format + " files");
}

// `page` must not be null, as it is dereferenced unchecked; an Image without a picture is a
// different case. Any nonzero `append` counts as true.
extern "C" __attribute__((visibility("default"))) void
lumeno_format_write(const char *format, const imaging::Image *page, const char *path, int append)
{
    // Tested before the writer is called, so a wrong format name throws with the file at `path`
    // untouched.
    if (std::strcmp(format, imaging::formatName(imaging::Format::Pdf)) != 0)
        throw imaging::Error(std::string("cannot write ") + path + ": this module does not write " + format + " files");
    imaging::codecs::writePdfRewriting(*page, path, append != 0);
}

// The caller provides the object behind `out`, which must exist before the call because it is
// passed on by reference.
extern "C" __attribute__((visibility("default"))) void lumeno_pdf_append_point(const char *path, const char *lead,
                                                                               imaging::codecs::PdfAppendPoint *out)
{
    imaging::codecs::pdfAppendPoint(path, lead, *out);
}
