// A window's page texts on the program's text jobs: they follow the file the
// view shows by its identity, and windows on one file share its work. The
// files carry their own text (PDF), so no engine runs.
#include <gtest/gtest.h>

#include <QTest>

#include "text/settings.h"
#include "text_work.h"
#include "viewer/page_navigation.h"
#include "viewer/page_texts.h"
#include "window_test.h"

using fixtures::wordsOf;

namespace {

struct WindowTextJobs : fixtures::WindowTest {
    text::TextSettings settings;
    void SetUp() override
    {
        WindowTest::SetUp();
        settings.recognition = false;
    }
    QString writePdf(const QString &name, const QStringList &words)
    {
        fixtures::writeWordsPdf(inHome(name), words);
        return inHome(name);
    }
    viewer::PageTexts *openWithTexts(const QString &file)
    {
        viewer::CreateImageWindow();
        open(file);
        return viewer::PageTexts::attach(w(), viewer::makeEngineJobs(settings));
    }
    static std::string textOf(const viewer::PageTexts *t, int page)
    {
        return t->text(page) ? wordsOf(*t->text(page)) : "(none: " + t->error(page).toStdString() + ")";
    }
};

TEST_F(WindowTextJobs, AFileRewrittenInPlaceHasItsNewTextOnceTheViewReadsItAgain)
{
    const QString file = writePdf("letter.pdf", {"alpha", "amber"});
    viewer::PageTexts *texts = openWithTexts(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts->finished(); }, 30000));
    ASSERT_EQ(textOf(texts, 0), "alpha");
    // Same path, same number of pages, other words.
    fixtures::writeFile(file, fixtures::readFile(writePdf("new.pdf", {"bravo", "bronze"})));
    viewer::StepNext(w());
    ASSERT_EQ(view()->CurrentPage(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts->finished() && textOf(texts, 1) == "bronze"; }, 30000))
        << "page 2 reads " << textOf(texts, 1);
    EXPECT_EQ(textOf(texts, 0), "bravo");
}

TEST_F(WindowTextJobs, TwoWindowsOnOneFileMakeEachPageOnce)
{
    const QString file = writePdf("shared.pdf", {"one", "two", "three", "four"});
    fixtures::CacheWrites writes(home.path() + "/cache");
    viewer::PageTexts *first = openWithTexts(file);
    viewer::PageTexts *second = openWithTexts(file);
    ASSERT_NE(first, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->finished() && second->finished(); }, 30000));
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(textOf(second, p), textOf(first, p));
    }
    EXPECT_EQ(textOf(first, 3), "four");
    QTest::qWait(100);
    EXPECT_EQ(writes.count(), 4) << "pages were made more than once";
}

} // namespace
