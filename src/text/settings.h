#pragma once
// The [Text] settings, as the caller read them from its settings file.
#include <string>
#include <vector>

namespace text {

struct TextSettings {
    std::string languages = "eng"; // Tesseract's form: "deu+eng"
    bool recognition = true; // off: only text already cached or carried by the file
    int workers = 0; // helper processes side by side; 0 or less: defaultWorkers()
    int cacheMB = 200; // the disk cache's bound
    int pageSeconds = 60; // a page that takes longer is given up
    int memoryMB = 1024; // address space a helper may take beyond its libraries
};

// max(1, min(usable cores - 1, 4)); usable cores are those this process may run on.
int defaultWorkers();
int effectiveWorkers(const TextSettings &s);

// Where the engine's language data lives: TESSDATA_PREFIX when set, else
// Debian's place for Tesseract 5.
std::string languageDataDir();

// The languages of a "deu+eng" list. Throws imaging::Error for a list that
// is not such a list, or names a language whose data is not installed (the
// message names the Debian package that brings it).
std::vector<std::string> checkLanguages(const std::string &languages);

} // namespace text
