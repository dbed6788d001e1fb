#pragma once
// The output of lumeno-page text: the pages' texts in one of the text file
// formats, to standard output or, through a safe write, to a file.
#include <string>
#include <vector>

#include "text/settings.h"

namespace tools {

struct TextOutput {
    std::string format = "txt"; // txt, tsv, hocr or alto
    std::string file; // empty: standard output
};

// Writes the texts of `pages` (from 0) of `path`. A bad format or an output
// file that cannot be written throws imaging::Error before any page is
// recognised. A page without text leaves the others their place in the
// output, and the run then throws the first page's reason. A damaged page
// gives the text of what could be read, and standard error a line naming it
// and why. Returns how many pages were damaged. While pages are recognised,
// a terminal on standard error sees how many are done.
int writePageTexts(const std::string &path, const std::vector<int> &pages, const text::TextSettings &settings,
                   const TextOutput &output);

} // namespace tools
