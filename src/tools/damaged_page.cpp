/*
 * Puts a page number, a path, a reason and an output name into one line on standard error.
 */
#include "tools/damaged_page.h"

#include <cstdio>

namespace tools {

void tellDamagedPage(int page, const std::string &path, const std::string &why, const char *output)
{
    std::fprintf(stderr, "lumeno-page: page %d of %s is damaged: %s; %s is of what could be read\n", page, path.c_str(),
                 why.empty() ? "its data cannot be decoded in full" : why.c_str(), output);
}

} // namespace tools
