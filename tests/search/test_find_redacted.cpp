// Find does not find what paint burnt out of the page shown, and finds it
// again once the paint is undone.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "fake_page_texts.h"
#include "search/find.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

namespace {

struct FindRedacted : fixtures::WindowTest {};

} // namespace

TEST_F(FindRedacted, WordsUnderABlackFillAreNotFoundUntilUndone)
{
    const QString file = writeTiff(inHome("fax.tif"), 3, 400, 300);
    viewer::OpenImageInWindow(file, file, 1);
    auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
    fixtures::ScriptedJobs *jobs = owned.get();
    viewer::PageTexts::attach(w(), std::move(owned));
    // "4711" is 100..140 across, 20..40 down, on the page shown only.
    jobs->deliver(0, fixtures::pageOfLines("account closed", 400, 300));
    jobs->deliver(1, fixtures::pageOfLines("account 4711 closed", 400, 301));
    jobs->deliver(2, fixtures::pageOfLines("account closed", 400, 302));
    search::FindBar *bar = search::FindBar::of(w());
    const auto find = [&](const QString &query) {
        bar->open();
        bar->textBox()->clear();
        bar->textBox()->setText(query);
        return bar->status().toStdString() + " on page " + std::to_string(view()->CurrentPage() + 1);
    };
    ASSERT_EQ(find("4711"), "1 of 1 on page 2");

    view()->DeviceContext().BitBlt(105, 15, 30, 30, rop::Blackness);
    viewer::noteBurntArea(w(), QRect(105, 15, 30, 30));
    EXPECT_EQ(find("4711"), "not found on page 2");
    EXPECT_EQ(find("account"), "2 of 3 on page 2"); // the rest of the page is found as before
    viewer::setBurntAreas(w(), {}); // as Undo gives them back
    EXPECT_EQ(find("4711"), "1 of 1 on page 2");
}
