#pragma once
// Page texts for widget tests without the engine: the test says when each
// page's text arrives. Header-only, as window_test.h.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "text/page_text.h"
#include "viewer/page_texts.h"

namespace fixtures {

// What the page-text jobs were asked, as the test reads it afterwards.
struct JobLog {
    QString path;
    std::vector<int> order; // the latest order given
    int starts = 0;
    bool cancelled = false;
};

class ScriptedJobs : public viewer::PageTextJobs {
public:
    explicit ScriptedJobs(std::shared_ptr<JobLog> log) : log_(std::move(log)) {}
    void start(const QString &path, const imaging::FileIdentity &, std::vector<int> order) override
    {
        log_->path = path;
        log_->order = std::move(order);
        ++log_->starts;
        log_->cancelled = false;
    }
    void reorder(std::vector<int> order) override { log_->order = std::move(order); }
    void cancel() override { log_->cancelled = true; }

    void deliver(int page, const text::PageText &t) { emit pageDone({page, t, {}, false}); }
    void fail(int page, const std::string &why) { emit pageDone({page, std::nullopt, why, false}); }

private:
    std::shared_ptr<JobLog> log_;
};

// A page text from lines of words; each word a box of 10 pixels a letter,
// 20 high, words 10 apart, lines 40 apart, starting at (x0, y0). "\n"
// between lines, "\n\n" between blocks.
inline text::PageText pageOfLines(const std::string &lines, int width = 400, int height = 300, int x0 = 20, int y0 = 20)
{
    text::PageText p;
    p.width = width;
    p.height = height;
    p.blocks.emplace_back();
    std::istringstream in(lines);
    std::string line;
    int y = y0;
    while (std::getline(in, line)) {
        if (line.empty()) {
            p.blocks.emplace_back();
            y += 40;
            continue;
        }
        text::Line l;
        std::istringstream words(line);
        std::string word;
        int x = x0;
        while (words >> word) {
            const int w = 10 * int(word.size());
            l.words.push_back({{x, y, w, 20}, 95, word});
            x += w + 10;
        }
        l.box = {x0, y, x - x0, 20};
        p.blocks.back().lines.push_back(l);
        y += 40;
    }
    for (text::Block &b : p.blocks)
        if (!b.lines.empty())
            b.box = {x0, b.lines.front().box.y, width - x0, b.lines.back().box.y + 20 - b.lines.front().box.y};
    return p;
}

} // namespace fixtures
