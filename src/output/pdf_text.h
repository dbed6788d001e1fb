#pragma once
// The text a PDF written by Save As or page arrangement lays invisibly over
// its pages, so that a file whose text is known is saved searchable. Output
// knows nothing of text: the program installs where the text comes from
// (only text already known, never a recognition started by a save).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/page_writer.h"

namespace output {

// For pages[i] (from 0) of `file`, the layer of the i-th page written; none
// when no page's text is known.
using PdfTextSource =
    std::function<std::shared_ptr<imaging::PdfPageOverlay>(const std::string &file, const std::vector<int> &pages)>;
void setPdfTextSource(PdfTextSource source);

// How a PDF of `pages` of `file` is written: with their known text, title
// (the file's name) and producer. An entry of -1 in `pages` is a page whose
// text is not that of the file (painted, or made here): it gets none.
imaging::WriteOptions pdfWriteOptions(const std::string &file, const std::vector<int> &pages, bool append);

} // namespace output
