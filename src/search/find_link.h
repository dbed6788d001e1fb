#pragma once
// Find for a database over the command link: the terms looked up in the file
// an image window shows, the hits marked by the window's find bar, and the
// answer given once every page has its text, or a failure when the time
// runs out first. Nothing here waits: the answer follows the page texts.
#include <QList>
#include <QString>

#include <functional>

class ImageWindow;

namespace search {

struct LinkFindAnswer {
    int count = 0;
    QList<int> pages; // with a hit, from 1, ascending
};

using LinkFindDone = std::function<void(const LinkFindAnswer &answer)>;
// `timedOut` tells a page text that was not ready in time from one that
// could not be made or a window that went away.
using LinkFindFailed = std::function<void(const QString &why, bool timedOut)>;

// Opens the window's find bar on `terms` and answers, exactly once, from
// the event loop or at once when every page has its text already: the
// count and pages of the hits with the first hit shown, or the failure:
//   "Find: the text of 3 of 40 pages was not ready within 5000 ms"
//   "Find: page 2 of /x/a.tif has no text: why"
//   "Find: the image window was closed", "...: another file was shown",
//   "...: a later Find took its place"
// A later call for the same window ends an earlier one still waiting.
void findForLink(ImageWindow *window, const QString &terms, int timeoutMs, LinkFindDone done, LinkFindFailed failed);

} // namespace search
