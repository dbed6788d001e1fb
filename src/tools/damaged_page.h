#pragma once
// How lumeno-page tells of a damaged page, one whose data could be decoded
// only in part: every command that made something of such a page says so in
// the same words.
#include <string>

namespace tools {

// Writes "lumeno-page: page N of PATH is damaged: WHY; OUTPUT is of what
// could be read" and a newline to standard error. `page` counts from 1;
// `output` names what was made of the page ("its text"); an empty `why`
// (the decoder gave none) is told as such.
void tellDamagedPage(int page, const std::string &path, const std::string &why, const char *output);

} // namespace tools
