#pragma once
// A small timing harness: named cases, each run after a warm-up and reported
// as the median of repeated runs.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Case {
    std::string name;
    std::string what;            // one line for the table
    std::function<void()> run;   // one measured repetition
    int runs = 15;
};

struct Result {
    std::string name;
    std::string what;
    int runs = 0;
    double medianMs = 0, minMs = 0, maxMs = 0;
};

inline Result measure(const Case &c)
{
    using clock = std::chrono::steady_clock;
    c.run(); // warm-up: page cache, lazily loaded plugins, allocator pools
    std::vector<double> ms;
    ms.reserve(std::size_t(c.runs));
    for (int i = 0; i < c.runs; ++i) {
        const auto t0 = clock::now();
        c.run();
        ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    Result r;
    r.name = c.name;
    r.what = c.what;
    r.runs = c.runs;
    const std::size_t n = ms.size();
    r.medianMs = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    r.minMs = ms.front();
    r.maxMs = ms.back();
    return r;
}

} // namespace bench
