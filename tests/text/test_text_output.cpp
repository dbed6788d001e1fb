// lumeno-page text --format and -o: the text files a script gets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStringList>

#include "fixtures.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome lumenoPageText(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), QStringList{QStringLiteral("text")} + args);
    Outcome r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// Three pages whose own text is "one", "two", "three": nothing is recognised.
QString threePagePdf(const fixtures::TempHome &home)
{
    QString path = QString::fromStdString(home.file("three.pdf"));
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(72);
    QPainter p(&pdf);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    p.setFont(font);
    const char *const words[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        if (i)
            pdf.newPage();
        p.drawText(QPointF(72, 144), QString::fromLatin1(words[i]));
    }
    return path;
}

std::size_t count(const std::string &s, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

TEST(LumenoPageTextOutput, WritesEachFormatToStandardOutputOrAFile)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    const QString out = QString::fromStdString(home.file("out"));
    struct Case {
        QStringList args;
        // What the text holds, and how many times.
        std::vector<std::pair<std::string, std::size_t>> holds;
    } cases[] = {
        {{pdf, "--format", "txt"}, {{"one\n\ftwo\n\fthree\n", 1}}},
        {{pdf, "--format=tsv", "--pages", "2-3"},
         {{"\t2\t1\t1\t1\t1\t", 1}, {"two\n", 1}, {"\t3\t1\t1\t1\t1\t", 1}, {"one", 0}}},
        {{pdf, "--format", "hocr"}, {{"class=\"ocr_page\"", 3}, {"id=\"page_3\"", 1}, {">three</span>", 1}}},
        {{pdf, "--format", "alto", "--page", "2"},
         {{"<Page ID=\"page_2\" PHYSICAL_IMG_NR=\"2\"", 1}, {"CONTENT=\"two\"", 1}, {"<Page ", 1}}},
        {{pdf, "--format", "hocr", "-o", out}, {{"class=\"ocr_page\"", 3}}},
        {{pdf, "--output", out, "--format", "tsv"}, {{"level\tpage_num", 1}, {"three\n", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const bool toFile = c.args.contains(out);
        QFile::remove(out);
        const Outcome r = lumenoPageText(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string text = toFile ? fixtures::readBytes(out.toStdString()) : r.out;
        if (toFile) {
            EXPECT_EQ(r.out, "");
        }
        for (const auto &[what, n] : c.holds)
            EXPECT_EQ(count(text, what), n) << what << " in\n" << text;
    }
}

TEST(LumenoPageTextOutput, BadFormatOrOutputEndsWithTheReasonAndKeepsTheOldFile)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    const std::string readOnly = home.file("kept.txt");
    fixtures::writeFile(QString::fromStdString(readOnly), "old text\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string missingDir = home.file("no/such/dir/out.txt");
    struct Case {
        QStringList args;
        std::string err;
    } cases[] = {
        {{pdf, "--format", "pdf"}, "lumeno-page: unknown text format \"pdf\"; give txt, tsv, hocr or alto\n"},
        {{pdf, "-o", QString::fromStdString(missingDir)},
         "lumeno-page: cannot write " + missingDir + ": No such file or directory\n"},
        {{pdf, "-o", QString::fromStdString(readOnly)},
         "lumeno-page: cannot write " + readOnly + ": Permission denied\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPageText(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(fixtures::readBytes(readOnly), "old text\n");
    const Outcome noName = lumenoPageText({pdf, "-o", ""});
    EXPECT_EQ(noName.exitCode, 2);
    EXPECT_EQ(noName.err.substr(0, noName.err.find('\n')), "lumeno-page: -o needs a file name");
}

// Progress goes to a terminal only; script(1) gives the run one.
TEST(LumenoPageTextOutput, ATerminalSeesHowManyPagesAreDone)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    const QString out = QString::fromStdString(home.file("out.txt"));
    QProcess p;
    const QString command =
        QStringLiteral("'" LUMENO_BINARY_DIR "/src/tools/lumeno-page' text '%1' -o '%2'").arg(pdf, out);
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string terminal = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << terminal;
    EXPECT_NE(terminal.find("lumeno-page: 3 of 3 pages"), std::string::npos) << terminal;
    EXPECT_EQ(fixtures::readBytes(out.toStdString()), "one\n\ftwo\n\fthree\n");
}

} // namespace
