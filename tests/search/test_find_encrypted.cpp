// Find in an encrypted PDF opened with its typed password, on the program's
// real text jobs with recognition on: its drawn page gives its own text and
// its scanned page is recognised, as for the plain file, and none of that
// text is written into the cache on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "search/find.h"
#include "text/settings.h"
#include "text_work.h"
#include "viewer/page_texts.h"
#include "window_test.h"

namespace {

struct FindEncrypted : fixtures::WindowTest {
    viewer::PageTexts *texts = nullptr;

    // The window's texts of `file`, once every page has its outcome.
    std::vector<std::string> textsOf(const QString &file)
    {
        open(file);
        if (!texts) {
            text::TextSettings settings;
            settings.recognition = true;
            texts = viewer::PageTexts::attach(w(), viewer::makeEngineJobs(settings));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return texts->file() == file && texts->finished(); }, 120000))
            << texts->pagesDone() << " of " << texts->pageCount() << " pages done";
        std::vector<std::string> out;
        out.reserve(std::size_t(texts->pageCount()));
        for (int p = 0; p < texts->pageCount(); ++p)
            out.push_back(texts->text(p) ? fixtures::wordsOf(*texts->text(p))
                                         : "(none: " + texts->error(p).toStdString() + ")");
        return out;
    }
    QStringList cacheEntries() const
    {
        return QDir(inHome("cache")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(FindEncrypted, TheTypedPasswordGivesTheTextOfBothPagesAndNoneOfItGoesToTheDisk)
{
    viewer::CreateImageWindow();
    const std::vector<std::string> plain = textsOf(QString::fromStdString(fixtures::sample("letter.pdf")));
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_NE(plain[0].find("colleagues"), std::string::npos) << plain[0];
    ASSERT_NE(plain[1].find("kilobytes"), std::string::npos) << plain[1];
    const QStringList plainEntries = cacheEntries();
    ASSERT_EQ(plainEntries.size(), 2);

    const QString locked = inHome("locked.pdf");
    QProcess qpdf;
    qpdf.start("qpdf", {"--encrypt", "s3cret-User", "s3cret-Owner", "256", "--",
                        QString::fromStdString(fixtures::sample("letter.pdf")), locked});
    ASSERT_TRUE(qpdf.waitForFinished(30000));
    ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
    dialogs.answerInput("s3cret-User");
    EXPECT_EQ(textsOf(locked), plain);
    ASSERT_EQ(view()->ImageFile(), locked);

    const struct {
        const char *word;
        int page; // from 0
    } words[] = {{"colleagues", 0}, {"kilobytes", 1}};
    search::FindBar *bar = search::FindBar::of(w());
    for (const auto &c : words) {
        SCOPED_TRACE(c.word);
        view()->setCurrentPage(1 - c.page);
        bar->open();
        bar->textBox()->setText(c.word);
        EXPECT_EQ(bar->status(), "1 of 1");
        EXPECT_EQ(view()->CurrentPage(), c.page);
    }
    EXPECT_EQ(cacheEntries(), plainEntries);
}

} // namespace
