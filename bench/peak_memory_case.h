#pragma once
// Peak resident memory of opening one large page, against the page's own
// pixel data: a 20000 x 20000 grey PNG and a 10000 x 10000 RGB JPEG, each
// opened by `lumeno-page info` and rendered at full size by `lumeno-page
// render`, in a fresh process.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Peak resident MB of one run of a command, or nothing when it failed.
using PeakRss = std::function<std::optional<double>(const std::vector<std::string> &)>;

struct PeakMemoryRatio {
    std::string name; // ratio_peak_to_pixels_[render_]png_grey, ratio_peak_to_pixels_[render_]jpeg_rgb
    double ratio = 0; // (peak - 64 MB) / pixel bytes
    double peakMb = 0;
    double pixelMb = 0;
};

// Makes the two files in `directory` and measures each; a case that cannot
// be made or run is left out and reported on stderr.
std::vector<PeakMemoryRatio> peakMemoryRatios(const std::string &directory, const std::string &pageTool,
                                              const PeakRss &peakRssMb);

// The allowance for the program itself, and the most a page may add.
constexpr double kPeakAllowanceMb = 64.0;
constexpr double kPeakToPixelsLimit = 1.25;

} // namespace bench
