#pragma once
// Formats whose libraries are large (EPS: libspectre and Ghostscript; WMF:
// libwmf; PDF: Poppler and qpdf) live in modules loaded when a file of that
// format is first met, so a program that never meets one never loads them.
//
// A module is a shared object named lumeno-NAME.so that exports
//     extern "C" imaging::Document *lumeno_format_open(const char *format,
//                                                      const char *path);
// which opens `path` as the format named `format` (formatName) and hands the
// document over, or throws imaging::Error. It is built with
// lumeno_format_module() in the top CMakeLists.txt and links its libraries
// itself; the engine's own symbols (Image, Document, checkPageSize) come from
// the program, which exports them.
//
// Adding a format module (PDF, say): write the format's Document in its own
// codecs/*.cpp with an entry file defining lumeno_format_open; in the top
// CMakeLists.txt add it to the EXCLUDE list of lumeno_imaging and add
//     lumeno_format_module(pdf SOURCES <its .cpp files> LIBS <its libraries>)
// and define the format's codecs.h entry points in format_modules.cpp with
// openWithModule and writeWithModule, as openPdf and writePdf are.
#include <memory>
#include <string>

#include "imaging/document.h"

namespace imaging::codecs {

// Opens `path` with module `module` ("vector" for lumeno-vector.so; found as
// imaging/modules.h says). Throws Error, also when the module cannot be found
// or loaded.
std::unique_ptr<Document> openWithModule(const char *module, Format format, const std::string &path);
// Writes `page` with a module that also exports
//     extern "C" void lumeno_format_write(const char *format, const imaging::Image *page,
//                                         const char *path, int append);
void writeWithModule(const char *module, Format format, const Image &page, const std::string &path, bool append);

} // namespace imaging::codecs
