#pragma once
// The text a PDF written by Save As or page arrangement lays invisibly over
// its pages, so that a file whose text is known is saved searchable. Output
// knows nothing of text: the program installs where the text comes from
// (only text already known, never a recognition started by a save). The
// same text goes into a PDF of the one page a view shows (its WriteFile).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/page_writer.h"
#include "text/searchable_pdf.h"

class ImageWindow;

namespace output {

// For pages[i] (from 0) of `file`, the layer of the i-th page written, its
// known text through the filter when one is given; none when no page's text
// is known.
using PdfTextSource = std::function<std::shared_ptr<imaging::PdfPageOverlay>(
    const std::string &file, const std::vector<int> &pages, const text::PageTextFilter &filter)>;
void setPdfTextSource(PdfTextSource source);

// How a PDF of `pages` of `file` is written: with their known text, title
// (the file's name) and producer. An entry of -1 in `pages` is a page whose
// text is not that of the file (painted, or made here): it gets none.
imaging::WriteOptions pdfWriteOptions(const std::string &file, const std::vector<int> &pages, bool append,
                                      const text::PageTextFilter &filter = {});

// The known text of the page `window` shows, as a layer over the image it
// shows must have it: without the words paint burnt away, its boxes in the
// shown image's pixels. Nothing when the image is turned or flipped from the
// file's page (its words would run another way) or is no page of the file.
std::optional<text::PageText> shownPageTextForLayer(const ImageWindow *window, const text::PageText &known);

} // namespace output
