// Find does not find what paint burnt out of the page shown, and finds it
// again once the paint is undone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include "fake_page_texts.h"
#include "search/find.h"
#include "search/hit_boxes.h"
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

// The marks follow paint at once, with no new search: a blackened hit is no
// longer counted nor tinted, the hit after it takes its number, the view
// stays where it is, and Undo brings the hit back.
TEST_F(FindRedacted, MarksAndCountFollowPaintWithoutANewSearch)
{
    const QString file = writeTiff(inHome("fax.tif"), 3, 400, 300);
    viewer::OpenImageInWindow(file, file, 1);
    view()->setFitMode(imaging::FitMode::Off);
    view()->setZoom(100);
    auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
    fixtures::ScriptedJobs *jobs = owned.get();
    viewer::PageTexts::attach(w(), std::move(owned));
    for (int page = 0; page < 3; ++page)
        jobs->deliver(page, fixtures::pageOfLines("account 4711 closed", 400, 300 + page));
    search::FindBar *bar = search::FindBar::of(w());
    bar->open();
    bar->textBox()->setText("account"); // 20..90 across, 20..40 down on every page
    ASSERT_EQ(bar->status().toStdString(), "2 of 3");

    const text::PageText &shownText = *viewer::PageTexts::of(w())->text(1);
    const QRect mark = search::boxOnView(*view(), shownText, {20, 20, 70, 20}).toAlignedRect().adjusted(2, 2, -2, -2);
    const auto tinted = [&] {
        QCoreApplication::processEvents();
        const QImage shot = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                n += qRed(shot.pixel(x, y)) > qBlue(shot.pixel(x, y)) + 40;
        return n;
    };
    ASSERT_FALSE(mark.isEmpty());
    EXPECT_EQ(tinted(), mark.width() * mark.height());

    view()->DeviceContext().BitBlt(15, 15, 80, 30, rop::Blackness);
    viewer::noteBurntArea(w(), QRect(15, 15, 80, 30));
    EXPECT_EQ(bar->status().toStdString(), "2 of 2"); // page 3's hit, now the second
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(tinted(), 0);

    viewer::setBurntAreas(w(), {}); // as Undo gives them back
    EXPECT_EQ(bar->status().toStdString(), "3 of 3"); // the current hit stays current
    EXPECT_EQ(view()->CurrentPage(), 1);
    EXPECT_EQ(tinted(), mark.width() * mark.height());
}
