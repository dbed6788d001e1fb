#pragma once
// The soak: a day of database work in a few seconds. Link commands go
// through the same delivery and handler as pokes from the bus, on a master
// window wired as in the program, and resident memory is read before and
// after. Needs a QApplication and links the folders the program links.
#include <string>

namespace bench {

struct SoakResult {
    int commands = 0;
    int boxes = 0; // message boxes the commands showed (all answered)
    int windowsLeft = 0; // image windows open at the end
    double rssAfterWarmupMb = 0; // after the first 500 commands
    double rssAfterRunMb = 0;
    double seconds = 0;
};

// Runs `commands` link commands over a few multi-page files made in
// `directory`. Throws imaging::Error when the scene cannot be set up.
SoakResult runSoak(const std::string &directory, int commands = 10000);

} // namespace bench
