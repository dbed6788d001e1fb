#include "output/pdf_text.h"

#include <filesystem>

namespace output {

namespace {

PdfTextSource &installed()
{
    static PdfTextSource source;
    return source;
}

} // namespace

void setPdfTextSource(PdfTextSource source)
{
    installed() = std::move(source);
}

imaging::WriteOptions pdfWriteOptions(const std::string &file, const std::vector<int> &pages, bool append)
{
    imaging::WriteOptions options(append);
    options.title = std::filesystem::path(file).filename().string();
    options.producer = "Lumeno " LUMENO_VERSION;
    if (installed())
        options.overlay = installed()(file, pages);
    return options;
}

} // namespace output
