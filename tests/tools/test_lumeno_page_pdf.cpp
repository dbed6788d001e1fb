// lumeno-page on PDF files: which libraries a page costs, and encrypted
// files opened with a password read from a file or standard input.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "fixtures.h"
#include "imaging/document.h"

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The sample letter: page 1 is drawn, page 2 a bilevel scan.
const QString kLetter = q(fixtures::sample("letter.pdf"));

// `plain` encrypted with the user password "secret".
void encrypt(const std::string &plain, const std::string &locked)
{
    // qpdf takes the user password, the owner password and the key length in bits, then `--` to
    // end the encryption options before the input and output paths. Only exit code 0 counts as
    // done, so qpdf's code 3, success with warnings, fails here too.
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("boss"),
                                     QStringLiteral("256"), QStringLiteral("--"), q(plain), q(locked)});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
}

} // namespace

// A scan is shown from its own image through qpdf: neither Poppler nor what
// it brings along (NSS, fontconfig) is loaded for it. A drawn page loads it.
TEST(LumenoPagePdf, OnlyDrawnPagesLoadPoppler)
{
    fixtures::TempHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this variable set, glibc's dynamic linker writes every library search to standard
    // error, which is where the checks below look. `env` is a copy, so the test process itself is
    // not affected.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    const QString png = q(home.file("page.png"));
    // `poppler` is the expected answer for both library names, because NSS is to come and go with
    // Poppler. Page 2 is asked for through two commands, since `info` and `render` could each pull
    // the library in.
    const struct {
        QStringList args;
        bool poppler;
    } cases[] = {
        {{QStringLiteral("info"), kLetter, QStringLiteral("--page"), QStringLiteral("2")}, false},
        {{QStringLiteral("render"), kLetter, png, QStringLiteral("--page"), QStringLiteral("2"),
          QStringLiteral("--fit"), QStringLiteral("400x400")},
         false},
        {{QStringLiteral("info"), kLetter, QStringLiteral("--page"), QStringLiteral("1")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const fixtures::ProgramRun r = fixtures::runLumenoPage(c.args, {}, env);
        // The exit code has to be settled first: a run that stopped early would name neither
        // library and so pass the two cases that expect none.
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(QStringLiteral("libpoppler")), c.poppler);
        EXPECT_EQ(r.err.contains(QStringLiteral("libnss3")), c.poppler);
    }
}

// The password reaches every reader of the file: qpdf for the scan, the
// child renderer that draws page 1, and the writer of a conversion.
TEST(LumenoPagePassword, FromAFileOrStandardInputOpensTheFile)
{
    fixtures::TempHome home;
    const std::string locked = home.file("locked.pdf"), passwordFile = home.file("password");
    encrypt(kLetter.toStdString(), locked);
    // The line's end, whichever it is, is no part of the password.
    fixtures::writeFile(q(passwordFile), "secret\r\nsecond line\n");
    // Between them the sources cover a CRLF line with more text after it, and input that stops
    // without any line end. `-` stands for standard input; the file case gets empty input, so its
    // password can come only from the file.
    const struct {
        const char *name;
        QString file;
        QByteArray input;
    } sources[] = {{"a file", q(passwordFile), {}}, {"standard input", QStringLiteral("-"), "secret"}};
    for (const auto &s : sources) {
        SCOPED_TRACE(s.name);
        // Each run below is a new process with its own standard input, so both `pw` and `s.input`
        // have to be handed over every time.
        const QStringList pw{QStringLiteral("--password-file"), s.file};
        fixtures::ProgramRun r = fixtures::runLumenoPage(
            QStringList{QStringLiteral("info"), q(locked), QStringLiteral("--page=2")} + pw, s.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The line feed belongs to the sought text: without it `pages=2` would also match
        // `pages=20`, and `bits=1` would match `bits=16`.
        EXPECT_TRUE(r.out.contains(QStringLiteral("pages=2\n"))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("bits=1\n"))) << r.out.toStdString();

        const QString shown = q(home.file("locked.png")), expected = q(home.file("plain.png"));
        r = fixtures::runLumenoPage(
            QStringList{QStringLiteral("render"), q(locked), shown, QStringLiteral("--zoom=10")} + pw, s.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The reference picture comes from the same command on the plain letter, with the same
        // zoom and no `--page` in either run, so the password is the one thing that differs.
        ASSERT_EQ(fixtures::runLumenoPage({QStringLiteral("render"), kLetter, expected, QStringLiteral("--zoom=10")})
                      .exitCode,
                  0);
        // QImage's comparison takes the format into account, so both sides are brought to RGB32
        // and only size and colours decide.
        EXPECT_EQ(QImage(shown).convertToFormat(QImage::Format_RGB32),
                  QImage(expected).convertToFormat(QImage::Format_RGB32));

        const std::string tif = home.file("pages.tif");
        r = fixtures::runLumenoPage(QStringList{QStringLiteral("convert"), q(locked), q(tif)} + pw, s.input);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The conversion is judged against the plain PDF read in this process, not against a
        // second run of the tool, so a mistake made by `convert` in both runs could not hide.
        auto converted = imaging::openDocument(tif), original = imaging::openDocument(kLetter.toStdString());
        // Fatal, because the loop goes on to read pages 0 and 1 of the converted file.
        ASSERT_EQ(converted->pageCount(), 2);
        for (int k = 0; k < 2; ++k) {
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(converted->readPage(k), original->readPage(k), &why))
                << "page " << k + 1 << ": " << why;
        }
    }
}

TEST(LumenoPagePassword, WrongMissingOrUnreadablePasswordsAreRefusedWithTheReason)
{
    fixtures::TempHome home;
    const std::string locked = home.file("locked.pdf");
    encrypt(kLetter.toStdString(), locked);
    const QString wrong = q(home.file("wrong")), empty = q(home.file("empty")), missing = q(home.file("missing"));
    // Differs from the right password only in the case of its first letter.
    fixtures::writeFile(wrong, "Secret\n");
    // The right password stands on the second line, so a reader that skipped blank lines would
    // open the file and fail the case.
    fixtures::writeFile(empty, "\nsecret\n");
    const QString lead = QStringLiteral("lumeno-page: cannot open %1: ").arg(q(locked));
    // There are two kinds of refusal. With no password, or one that was read but does not fit, the
    // message starts with `lead` and names the PDF; when no password could be read at all, it
    // names the password's source instead. `secret!` is the right password plus one character, so
    // a match on the beginning is not enough. In the table `.arg()` binds tighter than `+`, so it
    // fills in the literal beside it and leaves `lead` alone.
    const struct {
        QStringList options;
        QByteArray input;
        QString message;
    } cases[] = {
        {{}, {}, lead + QStringLiteral("the PDF file is protected by a password\n")},
        {{QStringLiteral("--password-file"), wrong},
         {},
         lead + QStringLiteral("the password from %1 does not open the PDF file\n").arg(wrong)},
        {{QStringLiteral("--password-file"), QStringLiteral("-")},
         "secret!\n",
         lead + QStringLiteral("the password from standard input does not open the PDF file\n")},
        {{QStringLiteral("--password-file"), missing},
         {},
         QStringLiteral("lumeno-page: cannot read the password from %1: No such file or directory\n").arg(missing)},
        {{QStringLiteral("--password-file"), empty},
         {},
         QStringLiteral("lumeno-page: cannot read the password from %1: its first line is empty\n").arg(empty)},
        {{QStringLiteral("--password-file"), QStringLiteral("-")},
         {},
         QStringLiteral("lumeno-page: cannot read the password from standard input: its first line is empty\n")},
        {{QStringLiteral("--password-file"), home.path()},
         {},
         QStringLiteral("lumeno-page: cannot read the password from %1: Is a directory\n").arg(home.path())},
    };
    // The output names are shared by all cases of a command, which works because no case may
    // create them: a file left by one would also fail those after it.
    const QString tif = q(home.file("out.tif")), txt = q(home.file("out.txt"));
    const struct {
        QStringList command;
        QString out;
    } commands[] = {{{QStringLiteral("convert"), q(locked), tif}, tif},
                    {{QStringLiteral("text"), q(locked), QStringLiteral("-o"), txt}, txt}};
    // Two commands times seven cases make 14 runs.
    for (const auto &command : commands)
        for (const auto &c : cases) {
            SCOPED_TRACE((command.command + c.options).join(QLatin1Char(' ')).toStdString());
            const fixtures::ProgramRun r = fixtures::runLumenoPage(command.command + c.options, c.input);
            EXPECT_EQ(r.exitCode, 1);
            // Compared as a whole, so a second line of error output fails as well.
            EXPECT_EQ(r.err, c.message);
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_FALSE(QFile::exists(command.out));
        }
    // No value: a usage error.
    const fixtures::ProgramRun r =
        fixtures::runLumenoPage({QStringLiteral("info"), q(locked), QStringLiteral("--password-file=")});
    // Code 2 sets a wrongly written command line apart from the refusals above, which end with 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--password-file"))) << r.err.toStdString();
}

// The text of both pages, the drawn one's own and the recognised scan, is
// that of the plain file; none of it is left in the cache on disk.
TEST(LumenoPagePassword, TextOfAnEncryptedFileIsThatOfThePlainFileAndStaysOffTheDisk)
{
    fixtures::TempHome home;
    const std::string locked = home.file("locked.pdf"), passwordFile = home.file("password");
    encrypt(kLetter.toStdString(), locked);
    fixtures::writeFile(q(passwordFile), "secret\n");
    const QDir cache(q(home.file("cache")));
    // Hidden and system entries are listed too, so a leftover under a dot name would count. The
    // list comes sorted by name, which lets two of them be compared directly.
    const auto entries = [&] { return cache.entryList(QDir::Files | QDir::Hidden | QDir::System); };

    // The plain file goes first: its run supplies both the expected text and the cache entries
    // that the encrypted run is measured against.
    const fixtures::ProgramRun plain = fixtures::runLumenoPage({QStringLiteral("text"), kLetter}, {},
                                                               QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Both phrases must be present, or the comparison further down would also hold between two
    // empty or partial outputs.
    ASSERT_TRUE(plain.out.contains(QStringLiteral("Dear colleagues"))) << plain.out.toStdString();
    ASSERT_TRUE(plain.out.contains(QStringLiteral("Monthly report"))) << plain.out.toStdString();
    const QStringList plainEntries = entries();
    // Shows that the cache is in use and is the directory being watched; otherwise the last check
    // would hold just as well for a cache kept elsewhere.
    ASSERT_EQ(plainEntries.size(), 2);

    const fixtures::ProgramRun r =
        fixtures::runLumenoPage({QStringLiteral("text"), q(locked), QStringLiteral("--password-file"), q(passwordFile)},
                                {}, QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, QString());
    // The same names as before: the encrypted run has added no entry and removed none.
    EXPECT_EQ(entries(), plainEntries);
}
