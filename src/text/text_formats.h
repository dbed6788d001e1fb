#pragma once
// The text of a document's pages written out for other programs: plain text
// (as lumeno-page prints it), Tesseract's TSV, hOCR and ALTO v4. Each writer
// takes every page of the run and makes one file of them all.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/page_text.h"

namespace text {

enum class TextFormat { Plain, Tsv, Hocr, Alto };

// "txt", "tsv", "hocr" or "alto"; nothing for any other name.
std::optional<TextFormat> textFormatNamed(std::string_view name);

struct NumberedPage {
    int number = 1; // in the document, from 1
    const PageText *text = nullptr; // none: the page has no text to give (it could not be read)
};

struct TextSource {
    std::string fileName; // the document the pages come from, as shown to users
    std::string system = "Lumeno"; // the program that made the text
};

// Pages apart by a form feed, each page's text (PageText::plainText) ended
// by a line feed unless it is empty.
std::string plainTextFile(const std::vector<NumberedPage> &pages);
// A header row, then a row for each page, block, paragraph (one per block),
// line and word: level page_num block_num par_num line_num word_num left top
// width height conf text; conf is -1 on the rows that are not words.
std::string tsvFile(const std::vector<NumberedPage> &pages);
// XHTML with a div ocr_page per page, ocr_carea per block, ocr_par,
// ocr_line and ocrx_word spans whose titles give "bbox x0 y0 x1 y1" and
// x_wconf.
std::string hocrFile(const std::vector<NumberedPage> &pages, const TextSource &source);
// ALTO v4 in pixels: a Page per page, TextBlock, TextLine, String with WC in
// 0..1 and SP between the strings of a line.
std::string altoFile(const std::vector<NumberedPage> &pages, const TextSource &source);

std::string textFile(TextFormat format, const std::vector<NumberedPage> &pages, const TextSource &source);

// `s` with every byte sequence that is not UTF-8, and every character XML
// cannot carry, replaced by U+FFFD; & < > " ' as entities.
std::string xmlEscaped(std::string_view s);

} // namespace text
