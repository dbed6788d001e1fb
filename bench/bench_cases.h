#pragma once
// A small timing harness: named cases, run in turn (A B C A B C ...) after a
// warm-up of each, and reported as the median of the repetitions. Running the
// cases interleaved makes a change in the machine's speed (another process,
// the clock) move both sides of a ratio alike.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Case {
    std::string name;
    std::string what; // one line for the table
    std::function<void()> run; // one measured repetition
    int runs = 15;
    // Untimed, before every repetition (and the warm-up): brings the state
    // the measured step expects, such as a page read ahead.
    std::function<void()> prepare = {};
    // Untimed, after every repetition: undoes what must not reach the other
    // cases, such as work left running in the background.
    std::function<void()> after = {};
};

struct Result {
    std::string name;
    std::string what;
    int runs = 0;
    double medianMs = 0, minMs = 0, maxMs = 0;
    std::string failure; // set when a repetition threw
};

inline double median(std::vector<double> ms)
{
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

// Runs every case once to warm up (page cache, lazily loaded plugins,
// allocator pools), then `rounds` rounds of one repetition of each case in
// turn. A case that throws is dropped from the later rounds and reported with
// its message.
inline std::vector<Result> measureInterleaved(std::vector<Case> &cases, int rounds)
{
    using clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> ms(cases.size());
    std::vector<Result> out(cases.size());
    auto once = [&](std::size_t i) -> double {
        Case &c = cases[i];
        try {
            if (c.prepare)
                c.prepare();
            const auto t0 = clock::now();
            c.run();
            const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            if (c.after)
                c.after();
            return ms;
        } catch (const std::exception &e) {
            out[i].failure = e.what();
        }
        return -1;
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        once(i);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!out[i].failure.empty() || r >= cases[i].runs)
                continue;
            const double t = once(i);
            if (t >= 0)
                ms[i].push_back(t);
        }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Result &r = out[i];
        r.name = cases[i].name;
        r.what = cases[i].what;
        r.runs = int(ms[i].size());
        if (!ms[i].empty()) {
            r.medianMs = median(ms[i]);
            r.minMs = *std::min_element(ms[i].begin(), ms[i].end());
            r.maxMs = *std::max_element(ms[i].begin(), ms[i].end());
        }
    }
    return out;
}

} // namespace bench
