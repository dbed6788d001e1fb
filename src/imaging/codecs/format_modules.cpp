/*
 * Forwards the opening and writing of EPS, WMF and PDF files to modules loaded on demand. The
 * functions per format pick a module and pass through the two generic helpers; both helpers and
 * the PDF append query get their function from one lookup, which turns a failed load into an
 * Error. No state is kept here, so the lookup runs again on each call.
 */
#include "imaging/codecs/format_modules.h"

#include <cctype>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "imaging/modules.h"
#include "imaging/passwords.h"

namespace imaging::codecs {

namespace {

// Engine functions only modules call are linked into every program that can
// load them (the program exports them; a module links none of the engine).
[[gnu::used]] const void *const kForModules[] = {
    reinterpret_cast<const void *>(&renderInChild), reinterpret_cast<const void *>(&runInChild),
    reinterpret_cast<const void *>(&childErrorOutput), reinterpret_cast<const void *>(&limitChildMemoryToPage),
    reinterpret_cast<const void *>(&findPassword)};

// The cast to Fn is unchecked: neither compiler nor linker notices if a caller's signature differs
// from the module's extern "C" definition, so change both together.
template <typename Fn> Fn entry(const char *module, const char *symbol, Format format, const std::string &what)
{
    std::string why;
    const auto fn = reinterpret_cast<Fn>(loadModuleSymbol(module, symbol, &why));
    if (!fn) {
        std::string name = formatName(format);
        // toupper is undefined for negative values, which a plain char may hold.
        for (char &c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        throw Error(what + ": the " + name + " support cannot be loaded: " + why);
    }
    return fn;
}

} // namespace

std::unique_ptr<Document> openWithModule(const char *module, Format format, const std::string &path)
{
    using OpenFn = Document *(*)(const char *format, const char *path);
    const auto open = entry<OpenFn>(module, "lumeno_format_open", format, "cannot open " + path);
    // The module hands over a raw pointer; wrapping it at once makes the caller its owner.
    return std::unique_ptr<Document>(open(formatName(format), path.c_str()));
}

void writeWithModule(const char *module, Format format, const Image &page, const std::string &path, bool append)
{
    using WriteFn = void (*)(const char *format, const Image *page, const char *path, int append);
    const auto write = entry<WriteFn>(module, "lumeno_format_write", format, "cannot write " + path);
    write(formatName(format), &page, path.c_str(), append ? 1 : 0);
}

std::unique_ptr<Document> openEps(const std::string &path)
{
    // EPS and WMF share one module, which tells them apart by the format name passed along.
    return openWithModule("vector", Format::Eps, path);
}
std::unique_ptr<Document> openWmf(const std::string &path)
{
    return openWithModule("vector", Format::Wmf, path);
}
std::unique_ptr<Document> openPdf(const std::string &path)
{
    return openWithModule("pdf", Format::Pdf, path);
}
void writePdfRewriting(const Image &page, const std::string &path, bool append)
{
    writeWithModule("pdf", Format::Pdf, page, path, append);
}
void pdfAppendPoint(const std::string &path, const std::string &lead, PdfAppendPoint &out)
{
    using PointFn = void (*)(const char *path, const char *lead, PdfAppendPoint *out);
    // The lead serves twice: it opens the error for a failed load here, and goes to the module for
    // its own errors.
    entry<PointFn>("pdf", "lumeno_pdf_append_point", Format::Pdf, lead)(path.c_str(), lead.c_str(), &out);
}

} // namespace imaging::codecs
