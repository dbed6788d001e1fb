#include "app/wiring_search.h"
#include "app/wiring_util.h"

#include <QLineEdit>

#include "markup/clipboard_undo.h"
#include "platform/steps.h"
#include "search/find.h"
#include "shell/app_state.h"
#include "viewer/page_texts.h"

void wireSearchCommands(ImageWindow *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    viewer::PageTexts::attach(w, viewer::makeEngineJobs(viewer::textSettings(shell::appState().settings)));
    onCommand(w, ImageCommand::Find, [w] { search::FindBar::of(w)->open(); });
    // A step with nothing typed yet opens the bar to type in.
    auto stepOrOpen = [w](int direction) {
        search::FindBar *bar = search::FindBar::of(w);
        if (bar->textBox()->text().trimmed().isEmpty()) {
            bar->open();
            return;
        }
        if (!bar->isVisible())
            bar->open();
        direction > 0 ? bar->next() : bar->previous();
    };
    onCommand(w, ImageCommand::FindNext, [stepOrOpen] { stepOrOpen(+1); });
    onCommand(w, ImageCommand::FindPrevious, [stepOrOpen] { stepOrOpen(-1); });
    onCommand(w, ImageCommand::CopyPageText, [w] { platform::runOrReport([w] { markup::copyPageText(w); }); });
}
