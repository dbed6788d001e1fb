// lumeno-page text --format and -o: the text files a script gets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "fixtures.h"

namespace {

// The exit code starts at -1, which no normal exit on Unix gives, so a run that hangs or crashes
// fails the checks for 0, 1 and 2 alike.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome lumenoPageText(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"), QStringList{QStringLiteral("text")} + args);
    Outcome r;
    // A failed start and a run past two minutes both make waitForFinished() false. Returning here
    // leaves -1 and empty texts in the outcome.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// A letter of two pages whose own text is read: nothing is recognised.
QString letter()
{
    return QString::fromStdString(fixtures::sample("letter.pdf"));
}

// Matches may overlap, as the search resumes one character on: "aa" is found twice in "aaa". An
// empty what would match at each position, so callers give a real string.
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
    const QString pdf = letter();
    const QString out = QString::fromStdString(home.file("out"));
    const std::string plain = lumenoPageText({pdf}).out;
    // The form feed parts the two pages. Asserting it also proves plain is not empty before it
    // serves as the text expected of --format txt.
    ASSERT_EQ(count(plain, "\f"), 1u) << plain;
    // TSV rows start with level and page_num, so "1\t2" is the row for page 2: a chosen page keeps
    // its number from the document. "Monthly" is from page 2 and "Records" from page 1, which
    // tells which pages were read.
    struct Case {
        QStringList args;
        // What the text holds, and how many times.
        std::vector<std::pair<std::string, std::size_t>> holds;
    } cases[] = {
        {{pdf, "--format", "txt"}, {{plain, 1}}},
        {{pdf, "--format=tsv", "--pages", "2-3"},
         {{"1\t2\t0\t0\t0\t0\t0\t0\t", 1}, {"\t2\t1\t1\t1\t1\t", 1}, {"\tMonthly\n", 1}, {"\tRecords\n", 0}}},
        {{pdf, "--format", "hocr"}, {{"class=\"ocr_page\"", 2}, {"id=\"page_2\"", 1}, {">Records</span>", 1}}},
        {{pdf, "--format", "alto", "--page", "1"},
         {{"<Page ID=\"page_1\" PHYSICAL_IMG_NR=\"1\"", 1}, {"CONTENT=\"Records\"", 1}, {"<Page ", 1}}},
        {{pdf, "--format", "hocr", "-o", out}, {{"class=\"ocr_page\"", 2}}},
        {{pdf, "--output", out, "--format", "tsv"}, {{"level\tpage_num", 1}, {"\tMonthly\n", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const bool toFile = c.args.contains(out);
        // The last two cases share one file. Without this a run that wrote nothing could pass on
        // text left by the case before.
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
    const QString pdf = letter();
    const std::string readOnly = home.file("kept.txt");
    fixtures::writeFile(QString::fromStdString(readOnly), "old text\n");
    // Only the file's mode forbids writing, its folder does not. A program that wrote a new file
    // and renamed it over this one would get through, so the mode itself has to be respected.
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
    // An empty name is bad usage and ends with 2, where an output that cannot be written ends with
    // 1. The first line alone is compared, leaving the rest of the message open.
    const Outcome noName = lumenoPageText({pdf, "-o", ""});
    EXPECT_EQ(noName.exitCode, 2);
    EXPECT_EQ(noName.err.substr(0, noName.err.find('\n')), "lumeno-page: -o needs a file name");
}

TEST(LumenoPageTextOutput, AnOutputThatIsTheFileReadIsRefusedAndTheFileKept)
{
    fixtures::TempHome home;
    const std::string pdf = home.file("letter.pdf");
    // The test works on a copy, so a run that did overwrite its input would not spoil the sample
    // for other tests.
    std::filesystem::copy_file(letter().toStdString(), pdf);
    const std::string bytes = fixtures::readBytes(pdf);
    const std::string link = home.file("link.txt"), hard = home.file("hard.txt");
    std::filesystem::create_symlink(pdf, link);
    std::filesystem::create_hard_link(pdf, hard);
    // Four names for one file. Comparing path strings would catch just the first; the links and
    // the "./" need the files themselves compared. The message repeats the name as it was given.
    for (const std::string &out : {pdf, link, hard, home.file("./letter.pdf")}) {
        SCOPED_TRACE(out);
        const Outcome r = lumenoPageText({QString::fromStdString(pdf), "-o", QString::fromStdString(out)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "lumeno-page: cannot write " + out + ": it is the file whose text is read\n");
        EXPECT_EQ(fixtures::readBytes(pdf), bytes);
    }
}

// Progress goes to a terminal only; script(1) gives the run one.
TEST(LumenoPageTextOutput, ATerminalSeesHowManyPagesAreDone)
{
    fixtures::TempHome home;
    const QString pdf = letter();
    const QString out = QString::fromStdString(home.file("out.txt"));
    QProcess p;
    // With -e script ends with the command's own exit code, so the check for 0 below is about
    // lumeno-page. The two-argument arg() fills both places in one pass, so a "%2" within the
    // first path stays as it is.
    const QString command =
        QStringLiteral("'" LUMENO_BINARY_DIR "/src/tools/lumeno-page' text '%1' -o '%2'").arg(pdf, out);
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string terminal = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << terminal;
    EXPECT_NE(terminal.find("lumeno-page: 2 of 2 pages"), std::string::npos) << terminal;
    // The file must equal what a run without a terminal prints, so no progress text may slip into
    // it.
    EXPECT_EQ(fixtures::readBytes(out.toStdString()), lumenoPageText({pdf}).out);
}

} // namespace
