/*
 * Turns the text settings into values to work with: how many helpers to run and which languages to
 * recognise. A worker count that was set is capped, otherwise the processor affinity decides.
 * checkLanguages splits and tests the whole list before it looks for data files in
 * languageDataDir, so a malformed list is reported ahead of a missing language.
 */
#include "text/settings.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "imaging/error.h"

namespace text {

int defaultWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    // 8 usable cores give 4, 3 give 2, and 1 gives 1, where max lifts the 0. A failed affinity
    // call counts as one core.
    return std::max(1, std::min(cores - 1, 4));
}

int effectiveWorkers(const TextSettings &s)
{
    return s.workers > 0 ? std::min(s.workers, 64) : defaultWorkers();
}

std::string languageDataDir()
{
    if (const char *env = std::getenv("TESSDATA_PREFIX"); env && *env)
        return env;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> checkLanguages(const std::string &languages)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = languages.find('+', start);
        const std::string lang = languages.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        // Without / and . among the characters, a name cannot lead the path built below out of the
        // data directory. The empty piece that "eng+" ends with is refused too.
        const bool wellFormed = !lang.empty() && lang.size() <= 32 && std::all_of(lang.begin(), lang.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!wellFormed)
            throw imaging::Error("\"" + languages
                                 + "\" is not a list of languages; give them as Tesseract names them, "
                                   "such as eng or deu+eng");
        out.push_back(lang);
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    const std::string dir = languageDataDir();
    for (const std::string &lang : out) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(dir + "/" + lang + ".traineddata", ec)) {
            // Package names take no underscore or capitals: chi_sim becomes tesseract-ocr-chi-sim.
            std::string package = "tesseract-ocr-" + lang;
            std::transform(package.begin(), package.end(), package.begin(),
                           [](char c) { return c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c))); });
            throw imaging::Error("the text of pages in language " + lang + " cannot be recognised: its data (" + dir
                                 + "/" + lang + ".traineddata) is not installed; the Debian package " + package
                                 + " brings it");
        }
    }
    return out;
}

} // namespace text
