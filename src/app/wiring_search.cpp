/*
 * Gives each image window its page texts and find commands, and answers find requests arriving
 * over the link. The menu commands work through the window's own FindBar. A link request is
 * checked, its file shown, and the search started with two callbacks that carry the result or the
 * failure back through the reply.
 */
#include "app/wiring_search.h"
#include "app/wiring_util.h"

#include <QLineEdit>

#include "integration/command_link.h"
#include "markup/clipboard_undo.h"
#include "platform/dialogs.h"
#include "platform/link_server.h"
#include "platform/steps.h"
#include "search/find.h"
#include "search/find_link.h"
#include "search/view_accessible.h"
#include "shell/app_state.h"
#include "viewer/page_texts.h"

void wireSearchCommands(ImageWindow *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    viewer::PageTexts::attach(w, viewer::makeEngineJobs(viewer::textSettings(shell::settings())));
    search::offerPageText(w);
    onCommand(w, ImageCommand::Find, [w] { search::FindBar::of(w)->open(); });
    // A step with nothing typed yet opens the bar to type in.
    auto stepOrOpen = [w](int direction) {
        search::FindBar *bar = search::FindBar::of(w);
        // Blanks alone count as nothing typed.
        if (bar->textBox()->text().trimmed().isEmpty()) {
            bar->open();
            return;
        }
        // With a text already there, a hidden bar is shown again and the step is still taken: Find
        // Next after closing the bar continues with the old terms.
        if (!bar->isVisible())
            bar->open();
        direction > 0 ? bar->next() : bar->previous();
    };
    onCommand(w, ImageCommand::FindNext, [stepOrOpen] { stepOrOpen(+1); });
    onCommand(w, ImageCommand::FindPrevious, [stepOrOpen] { stepOrOpen(-1); });
    onCommand(w, ImageCommand::CopyPageText, [w] { platform::runOrReport([w] { markup::copyPageText(w); }); });
}

namespace {

void findOverLink(const QString &path, const QString &terms, int timeoutMs, const platform::FindReply &reply)
{
    using platform::LinkServer;
    // As a link command, it waits for the open box to be answered: showing
    // the file may ask a question of its own.
    if (platform::boxOpen()) {
        // Everything is captured by copy, since the caller's references may be gone by then. The
        // call starts over from the top, so a box opened meanwhile makes it wait again; timeoutMs
        // is passed on whole, without the time spent waiting.
        platform::whenNoBoxOpen([=] { findOverLink(path, terms, timeoutMs, reply); });
        return;
    }
    if (terms.trimmed().isEmpty()) {
        reply.fail(LinkServer::kInvalidArgsError, QStringLiteral("Find: no terms to find"));
        return;
    }
    // Zero passes this check; -1 is refused.
    if (timeoutMs < 0) {
        reply.fail(LinkServer::kInvalidArgsError,
                   QStringLiteral("Find: the time limit %1 ms is below 0").arg(timeoutMs));
        return;
    }
    ImageWindow *window = nullptr;
    // An exception while showing the file becomes the reply's error text, and no search starts.
    try {
        window = integration::showFileForFind(path);
    } catch (const std::exception &e) {
        reply.fail(LinkServer::kCannotReadError, QString::fromUtf8(e.what()));
        return;
    }
    search::findForLink(
        window, terms, timeoutMs, [reply](const search::LinkFindAnswer &a) { reply.answer(a.count, a.pages); },
        [reply](const QString &why, bool timedOut) {
            // The flag tells a search that ran out of time from one that failed for another
            // reason, so the requester gets distinct errors.
            reply.fail(timedOut ? LinkServer::kTimeoutError : LinkServer::kNoTextError, why);
        });
}

} // namespace

void wireLinkFind(platform::LinkServer &server)
{
    server.setFindHandler(findOverLink);
}
