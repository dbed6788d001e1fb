// lumeno-page text, run as scripts run it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/image.h"

namespace {

using Outcome = fixtures::ProgramRun;

Outcome lumenoPage(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return fixtures::runLumenoPage(args, {}, env, 120000);
}

Outcome lumenoPageText(const QStringList &args,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return lumenoPage(QStringList{QStringLiteral("text")} + args, env);
}

// A PDF of three pages whose text is "one", "two", "three": its own text,
// so nothing is recognised.
QString threePagePdf(const fixtures::TempHome &home)
{
    QString path = QString::fromStdString(home.file("three.pdf"));
    fixtures::writeWordsPdf(path, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    return path;
}

TEST(LumenoPageText, PrintsThePagesAskedForApartByFormFeeds)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    struct Case {
        QStringList args;
        const char *out;
    } cases[] = {
        {{pdf}, "one\n\ftwo\n\fthree\n"},
        {{pdf, "--page", "2"}, "two\n"},
        {{pdf, "--pages=2-3"}, "two\n\fthree\n"},
        // A range past the last page ends there.
        {{pdf, "--pages", "2-9"}, "two\n\fthree\n"},
        {{pdf, "--pages", "3-3", "--lang", "eng"}, "three\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPageText(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), c.out);
        EXPECT_EQ(r.err.toStdString(), "");
    }
}

TEST(LumenoPageText, BadInputEndsWithTheReason)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    const QString missing = QString::fromStdString(home.file("missing.tif"));
    struct Case {
        QStringList args;
        int exitCode;
        QString firstLine;
    } cases[] = {
        {{pdf, "--page", "4"}, 1, "lumeno-page: page 4 does not exist: the file has 3 pages"},
        {{pdf, "--pages", "4-6"}, 1, "lumeno-page: page 4 does not exist: the file has 3 pages"},
        {{missing}, 1, "lumeno-page: cannot open " + missing + ": No such file or directory"},
        {{pdf, "--lang", "deu+eng"},
         1,
         "lumeno-page: the text of pages in language deu cannot be recognised: its data "
         "(/usr/share/tesseract-ocr/5/tessdata/deu.traineddata) is not installed; the Debian package "
         "tesseract-ocr-deu brings it"},
        {{pdf, "--page", "1", "--pages", "1-2"}, 2, "lumeno-page: give only one of --page and --pages"},
        {{pdf, "--append"}, 2, "lumeno-page: unknown option --append for text"},
        {{}, 2, "lumeno-page: text needs one file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = lumenoPageText(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0).toStdString(), c.firstLine.toStdString());
        EXPECT_EQ(r.out.toStdString(), "");
    }
}

// convert and text take the same forms of --pages and refuse the same bad
// ones in the same words. What a command took is read back by text: the
// converted PDF keeps each page's own words.
TEST(LumenoPageText, ConvertAndTextTakeTheSamePageRanges)
{
    fixtures::TempHome home;
    const QString pdf = threePagePdf(home);
    const QString out = QString::fromStdString(home.file("out.pdf"));
    const auto run = [&](const char *command, const QString &range) {
        const bool text = command == std::string("text");
        Outcome r = text ? lumenoPageText({pdf, QStringLiteral("--pages"), range})
                         : lumenoPage({QStringLiteral("convert"), pdf, out, QStringLiteral("--pages"), range});
        r.err = r.err.section(QLatin1Char('\n'), 0, 0);
        if (r.exitCode == 0 && !text)
            r.out = lumenoPageText({out}).out;
        return r;
    };
    struct Case {
        const char *range;
        const char *text; // the pages taken, or nothing when refused
        const char *error;
    } cases[] = {
        {"2", "two\n", ""},
        {"2-3", "two\n\fthree\n", ""},
        {"1-1", "one\n", ""},
        {"2-", "two\n\fthree\n", ""},
        {"3-", "three\n", ""},
        {"3-2", nullptr, "lumeno-page: --pages 3-2 ends before it starts"},
        {"0-2", nullptr, "lumeno-page: --pages needs pages such as 2-5, 3- or 4, not \"0-2\""},
        {"-2", nullptr, "lumeno-page: --pages needs pages such as 2-5, 3- or 4, not \"-2\""},
        {"two", nullptr, "lumeno-page: --pages needs pages such as 2-5, 3- or 4, not \"two\""},
        {"2-3-", nullptr, "lumeno-page: --pages needs pages such as 2-5, 3- or 4, not \"2-3-\""},
        {"", nullptr, "lumeno-page: --pages needs pages such as 2-5, 3- or 4, not \"\""},
    };
    for (const Case &c : cases) {
        for (const char *command : {"text", "convert"}) {
            SCOPED_TRACE(std::string(command) + " --pages '" + c.range + "'");
            QFile::remove(out);
            const Outcome r = run(command, QString::fromLatin1(c.range));
            EXPECT_EQ(r.exitCode, c.text ? 0 : 2) << r.err.toStdString();
            EXPECT_EQ(r.err.toStdString(), c.error);
            if (c.text)
                EXPECT_EQ(r.out.toStdString(), c.text);
            else
                EXPECT_FALSE(QFile::exists(out));
        }
    }
}

TEST(LumenoPageText, APageThatCannotBeRecognisedFailsTheRunWithItsReason)
{
    fixtures::TempHome home;
    const std::string tif = home.file("a.tif");
    imaging::writePage(fixtures::textPage(200, 100, 1), tif, imaging::Format::Tiff, false);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMENO_OCR_TEST_FAULT"), QStringLiteral("crash"));
    const Outcome r = lumenoPageText({QString::fromStdString(tif)}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.toStdString(), "lumeno-page: the text of page 1 of " + tif
                                       + " cannot be read: the recognition helper stopped (Aborted)\n");
}

TEST(LumenoPageText, AFailedRunKeepsTheOldOutputFile)
{
    fixtures::TempHome home;
    const std::string tif = home.file("a.tif");
    imaging::writePage(fixtures::textPage(200, 100, 1), tif, imaging::Format::Tiff, false);
    const std::string out = home.file("a.txt");
    fixtures::writeFile(QString::fromStdString(out), "old text\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMENO_OCR_TEST_FAULT"), QStringLiteral("crash"));
    for (const char *format : {"txt", "hocr"}) {
        SCOPED_TRACE(format);
        const Outcome r = lumenoPageText({QString::fromStdString(tif), QStringLiteral("--format"),
                                          QLatin1String(format), QStringLiteral("-o"), QString::fromStdString(out)},
                                         env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.toStdString(), "lumeno-page: the text of page 1 of " + tif
                                           + " cannot be read: the recognition helper stopped (Aborted)\n");
        EXPECT_EQ(fixtures::readBytes(out), "old text\n");
    }
}

// A TIFF of three pages whose second page's coded data is cut in half.
std::string secondPageCut(const fixtures::TempHome &home)
{
    std::string tif = home.file("three.tif");
    imaging::writePage(fixtures::textPage(300, 200, 1), tif, imaging::Format::Tiff, false);
    fixtures::writeDamagedFax(tif, 400, 300, true);
    imaging::writePage(fixtures::textPage(300, 220, 1), tif, imaging::Format::Tiff, true);
    return tif;
}

// A one-page G4 fax whose strip, by its byte count, runs on past the end of
// the file, as in a file whose transfer stopped early.
std::string cutShortFax(const fixtures::TempHome &home)
{
    std::string path = home.file("cut-short.tif");
    constexpr unsigned kG4 = 4; // libtiff's COMPRESSION_CCITTFAX4
    const std::vector<char> coded = fixtures::codedFaxStrip(home.file("scratch.tif"), 400, 300, kG4);
    fixtures::writeRawFax(path, 400, 300, kG4, coded);
    QByteArray bytes = QByteArray::fromStdString(fixtures::readBytes(path));
    EXPECT_TRUE(bytes.startsWith("II*"));
    const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    const qsizetype ifd = qsizetype(u16(4) | quint32(u16(6)) << 16);
    for (int e = 0; e < u16(ifd); ++e) {
        const qsizetype entry = ifd + 2 + 12 * e;
        if (u16(entry) == 279) // StripByteCounts, one LONG
            for (int b = 0; b < 4; ++b)
                bytes[entry + 8 + b] = char(b == 2 ? 1 : 0); // 65536 bytes
    }
    fixtures::writeFile(QString::fromStdString(path), bytes);
    return path;
}

// The run failed, and standard error holds one line naming page `page` of
// `tif`, the decoder's reason and what was made of the page ("its text").
void expectPageTold(const Outcome &r, const std::string &tif, const std::string &output, int page = 2)
{
    EXPECT_EQ(r.exitCode, 1);
    const std::string told = "lumeno-page: page " + std::to_string(page) + " of " + tif + " is damaged: ";
    const std::string after = "; " + output + " is of what could be read\n";
    const std::string err = r.err.toStdString();
    ASSERT_EQ(err.rfind(told, 0), 0u) << err;
    ASSERT_GT(err.size(), told.size() + after.size()) << "no reason in: " << err;
    EXPECT_EQ(err.substr(err.size() - after.size()), after) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

QProcessEnvironment recognising()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMENO_TEXT_RECOGNITION"), QStringLiteral("1"));
    return env;
}

// A page whose data does not decode in full gives the text of what could be
// read, beside the other pages' texts, and the run fails naming the page and
// the decoder's reason; so it does again when the texts come from the cache.
TEST(LumenoPageText, ADamagedPageIsToldAndFailsTheRunWithTheOtherPagesWritten)
{
    fixtures::TempHome home;
    const std::string tif = secondPageCut(home);
    const QProcessEnvironment env = recognising();
    for (const char *run : {"recognised", "from the cache"}) {
        SCOPED_TRACE(run);
        const Outcome r = lumenoPageText({QString::fromStdString(tif)}, env);
        expectPageTold(r, tif, "its text");
        EXPECT_EQ(r.out.count(QLatin1Char('\f')), 2) << r.out.toStdString();
    }
    const std::string out = home.file("three.hocr");
    const Outcome r = lumenoPageText({QString::fromStdString(tif), QStringLiteral("--format=hocr"),
                                      QStringLiteral("-o"), QString::fromStdString(out)},
                                     env);
    expectPageTold(r, tif, "its text");
    EXPECT_EQ(QString::fromStdString(fixtures::readBytes(out)).count(QStringLiteral("class=\"ocr_page\"")), 3);
    // The whole pages alone are a run that succeeds.
    const Outcome whole = lumenoPageText({QString::fromStdString(tif), QStringLiteral("--page=3")}, env);
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err.toStdString(), "");
}

// render and convert write what could be read of a damaged page and fail as
// text does. A bilevel page copied into TIFF or PDF as it is stored is not
// decoded: its damage goes into the copy as it was, untold, unless --ocr
// decodes the page for its text.
TEST(LumenoPageText, RenderAndConvertOfADamagedPageWriteWhatCouldBeReadAndFail)
{
    fixtures::TempHome home;
    const std::string tif = secondPageCut(home);
    const struct {
        QStringList args; // after the command and IN OUT
        const char *command, *out;
        int pages; // in OUT
        const char *told; // what of page 2 is told of; null: the run succeeds silently
    } cases[] = {
        {{QStringLiteral("--page=2")}, "render", "two.png", 1, "its picture"},
        {{QStringLiteral("--page=3")}, "render", "three.png", 1, nullptr},
        {{}, "convert", "all.dcx", 3, "its copy"},
        {{QStringLiteral("--pages=2-3")}, "convert", "two-three.dcx", 2, "its copy"},
        {{QStringLiteral("--page=2")}, "convert", "two.bmp", 1, "its copy"},
        {{QStringLiteral("--ocr")}, "convert", "searchable.pdf", 3, "its copy"},
        {{}, "convert", "stored.tif", 3, nullptr},
        {{}, "convert", "stored.pdf", 3, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.out);
        const std::string out = home.file(c.out);
        const Outcome r = lumenoPage(
            QStringList{QLatin1String(c.command), QString::fromStdString(tif), QString::fromStdString(out)} + c.args,
            recognising());
        if (c.told) {
            expectPageTold(r, tif, c.told);
        } else {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err.toStdString(), "");
        }
        const auto written = imaging::openDocument(out);
        ASSERT_EQ(written->pageCount(), c.pages);
        if (c.pages == 1) {
            const imaging::Image page = written->readPage(0);
            EXPECT_EQ(page.width(), c.told ? 400 : 300);
        }
    }
    // The stored copy keeps the damage where the viewer finds it.
    EXPECT_TRUE(imaging::openDocument(home.file("stored.tif"))->readPage(1).damaged());

    // Data cut short by the end of the file is not copied as stored.
    const std::string cut = cutShortFax(home);
    const std::string out = home.file("cut-copy.tif");
    const Outcome r = lumenoPage({QStringLiteral("convert"), QString::fromStdString(cut), QString::fromStdString(out)});
    expectPageTold(r, cut, "its copy", 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the file ends before the page's data does"))) << r.err.toStdString();
    EXPECT_EQ(imaging::openDocument(out)->pageCount(), 1);
}

} // namespace
