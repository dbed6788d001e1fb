/*
 * Checks how single values are read from and written to an INI-style file. A test makes a
 * temporary home, usually fills the file with exact bytes, calls readProfileString or
 * writeProfileString, and compares the result or the whole file. Comparing whole files is what
 * shows that a write touches one line and leaves comments, blank lines, line endings and foreign
 * bytes as they were.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "platform/profile_file.h"

using fixtures::readFile;
using fixtures::writeFile;
using platform::readProfileString;
using platform::writeProfileString;

namespace {

QString path(const fixtures::TempHome &home, const char *name = "lumeno.ini")
{
    return QString::fromStdString(home.file(name));
}

// Used by the plain reading test and by the replacing test, so a change here alters what both
// expect. The blanks around the SendKeys value and the empty lines between sections matter to
// them.
const QByteArray kSample = "; settings of the viewer\r\n"
                           "[Setting]\r\n"
                           "Magnification= 100\r\n"
                           "\r\n"
                           "[Edit]\r\n"
                           "Topic=C:\\db\\edit\r\n"
                           "; keystrokes follow\r\n"
                           "SendKeys=  %e{ENTER} \r\n"
                           "\r\n"
                           "[Print]\r\n"
                           "LeftOffset=0.5\r\n";

} // namespace

TEST(ProfileFileRead, NamesMatchWithoutCaseAndValuesComeAsWritten)
{
    fixtures::TempHome home;
    writeFile(path(home), kSample);
    struct Case {
        const char *section, *key, *expected;
    };
    const Case cases[] = {
        {"Edit", "Topic", "C:\\db\\edit"},
        {"EDIT", "topic", "C:\\db\\edit"},
        {"eDiT", "SENDKEYS", "  %e{ENTER} "}, // blanks are the caller's to trim
        {"setting", "magnification", " 100"},
        {"Print", "LeftOffset", "0.5"},
        {"Print", "Topic", "dflt"}, // key of another section
        {"Query", "Topic", "dflt"}, // missing section
        {"Edit", "Item", "dflt"}, // missing key
        {"Edit", "; keystrokes follow", "dflt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readProfileString(c.section, c.key, "dflt", 100, path(home)), QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;
    // A missing file counts like a missing key: the default comes back.
    EXPECT_EQ(readProfileString("Edit", "Topic", "dflt", 100, path(home, "none.ini")), "dflt");
}

TEST(ProfileFileRead, FirstSectionOfANameCounts)
{
    fixtures::TempHome home;
    // [a] is the same name as [A], yet the search does not go on into it: j exists only there and
    // is not found.
    writeFile(path(home), "[A]\nk=first\n[B]\nk=other\n[a]\nk=second\nj=late\n");
    EXPECT_EQ(readProfileString("A", "k", "", 100, path(home)), "first");
    EXPECT_EQ(readProfileString("A", "j", "none", 100, path(home)), "none");
}

TEST(ProfileFileRead, ValueLongerThanItsRoomIsCutInCharacters)
{
    fixtures::TempHome home;
    // The room counts characters, neither bytes nor UTF-16 units. Each wide letter takes two bytes
    // in the file, and each astral character takes four bytes there and two units in a QString.
    writeFile(path(home),
              QString::fromUtf8("[S]\nshort=abcd\nlong=abcdefgh\nwide=\u00e9\u00e9\u00e9\u00e9\u00e9\nastral=").toUtf8()
                  + QByteArray("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n"));
    // One place of the room goes to the terminator, so at most room - 1 characters come back. With
    // room 5, abcdefgh becomes abcd; with room 1 nothing is left; with room 3, default becomes de.
    struct Case {
        const char *key;
        int room;
        QString expected;
    };
    const Case cases[] = {
        {"short", 5, "abcd"}, // room for 4 plus the terminator: read whole
        {"long", 5, "abcd"},
        {"long", 1, ""},
        {"wide", 4, QString::fromUtf8("\u00e9\u00e9\u00e9")},
        {"astral", 3, QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80")}, // never half a character
        {"missing", 3, "de"}, // the default is cut the same way
    };
    for (const Case &c : cases)
        EXPECT_EQ(readProfileString("S", c.key, "default", c.room, path(home)), c.expected)
            << c.key << " room " << c.room;
}

TEST(ProfileFileWrite, CreatesFileSectionAndKey)
{
    fixtures::TempHome home;
    ASSERT_TRUE(writeProfileString("Setting", "Magnification", " 100", path(home)));
    ASSERT_TRUE(writeProfileString("Setting", "InitDir", "/scans", path(home)));
    ASSERT_TRUE(writeProfileString("Edit", "Topic", "db", path(home)));
    // A file made from nothing gets CRLF line endings. The second key goes below the first in its
    // section, a new section goes to the end, and the blank in front of 100 is written as given.
    EXPECT_EQ(readFile(path(home)), "[Setting]\r\nMagnification= 100\r\nInitDir=/scans\r\n[Edit]\r\nTopic=db\r\n");
    EXPECT_EQ(readProfileString("setting", "initdir", "", 100, path(home)), "/scans");
}

TEST(ProfileFileWrite, ReplacesInPlaceAndKeepsEverythingElse)
{
    fixtures::TempHome home;
    writeFile(path(home), kSample);
    // The line keeps the spelling SendKeys from the file although the call says sendkeys, and the
    // blanks of the old value go with it.
    ASSERT_TRUE(writeProfileString("EDIT", "sendkeys", "%q", path(home))); // existing key, other case
    // The new key is placed after the last filled line of the section, so the empty line that sets
    // off [Print] stays below it.
    ASSERT_TRUE(writeProfileString("Edit", "Item", "Editor", path(home))); // new key, existing section
    ASSERT_TRUE(writeProfileString("Query", "Topic", "q", path(home))); // new section
    EXPECT_EQ(readFile(path(home)), "; settings of the viewer\r\n"
                                    "[Setting]\r\n"
                                    "Magnification= 100\r\n"
                                    "\r\n"
                                    "[Edit]\r\n"
                                    "Topic=C:\\db\\edit\r\n"
                                    "; keystrokes follow\r\n"
                                    "SendKeys=%q\r\n"
                                    "Item=Editor\r\n"
                                    "\r\n"
                                    "[Print]\r\n"
                                    "LeftOffset=0.5\r\n"
                                    "[Query]\r\n"
                                    "Topic=q\r\n");
}

TEST(ProfileFileWrite, NeverDeletesAndKeepsUnixLineEndings)
{
    fixtures::TempHome home;
    writeFile(path(home), "[A]\nk=1\nk=2\nstray line\n[A]\nk=3"); // no final line ending
    // Only the first k of the first [A] changes. The duplicate key, the stray line and the second
    // [A] stay.
    ASSERT_TRUE(writeProfileString("A", "k", "", path(home))); // an empty value is still a value
    ASSERT_TRUE(writeProfileString("B", "x", "y", path(home)));
    // The last line had no ending, so it gets one before [B] is added; otherwise the header would
    // run on behind k=3. New lines use the plain line feed the file already has.
    EXPECT_EQ(readFile(path(home)), "[A]\nk=\nk=2\nstray line\n[A]\nk=3\n[B]\nx=y\n");
    // A key with an empty value is found, so the result is empty and not the default.
    EXPECT_EQ(readProfileString("A", "k", "dflt", 10, path(home)), "");
}

TEST(ProfileFileWrite, LastLineEndingInACarriageReturnKeepsItsValue)
{
    fixtures::TempHome home;
    // A key added below that line, and a section added below it.
    for (const char *section : {"A", "B"}) {
        SCOPED_TRACE(section);
        // Without a line feed behind it the carriage return belongs to the value. If the writer
        // simply put a line feed after it, the two would form a CRLF ending and the value would
        // read back as x alone.
        writeFile(path(home), "[A]\nj=x\r");
        ASSERT_TRUE(writeProfileString(section, "k", "1", path(home)));
        EXPECT_EQ(readProfileString("A", "j", "", 10, path(home)), "x\r");
        EXPECT_EQ(readProfileString(section, "k", "", 10, path(home)), "1");
    }
}

TEST(ProfileFileWrite, ValueStaysOnOneLineAndByteOrderMarkIsKept)
{
    fixtures::TempHome home;
    // The mark stands directly before the bracket, so the reader has to step over it to recognise
    // the first section.
    writeFile(path(home), "\xEF\xBB\xBF[A]\nk=1\n");
    EXPECT_EQ(readProfileString("A", "k", "", 10, path(home)), "1");
    // The line feed in the value turns into a blank. Written as it is, it would start a new line
    // and make x a key of its own, which the last check rules out.
    ASSERT_TRUE(writeProfileString("A", "k", "two\nx=lines", path(home)));
    EXPECT_EQ(readFile(path(home)), "\xEF\xBB\xBF[A]\nk=two x=lines\n");
    EXPECT_EQ(readProfileString("A", "x", "none", 10, path(home)), "none");
}

TEST(ProfileFileWrite, FailureLeavesTheOldFile)
{
    fixtures::TempHome home;
    // A missing directory is not created on the way; the write just reports failure.
    EXPECT_FALSE(writeProfileString("A", "k", "v", path(home, "no/such/dir/x.ini")));
    EXPECT_FALSE(QFile::exists(path(home, "no/such/dir/x.ini")));

    // A file size limit makes the writing of the new copy fail even for root.
    QByteArray old = "[A]\nk=old\n";
    // The padding brings the file to about 4000 bytes, well over the limit of 1000 set below, so a
    // full new copy cannot be written.
    old += QByteArray(4000, ';') + "\n";
    writeFile(path(home), old);
    struct sigaction ignore {
    }, previous{};
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write call returns an error instead, and that is the path under test.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so that even a process without
    // privileges can raise the soft one again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = writeProfileString("A", "k", "new", path(home));
    // Limit and signal handling apply to the whole process, so both are put back before the
    // checks, which may themselves write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(path(home)), old);
    // Hidden files are listed too, so a leftover copy with a leading dot would show up.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lumeno.ini"})
        << "temporary file left behind";
}

TEST(ProfileFileWrite, BytesOfOtherLinesSurviveWhateverTheirEncoding)
{
    fixtures::TempHome home;
    // The length is given because the first byte is a zero, at which a plain C string would end.
    // The line also holds a bracket and an equals sign without being a section header.
    const QByteArray garbage("\x00\xFF\xFE\x80 [x\x01=\xC3\x28\r\n", 13);
    // The literal is split after \xFC because the c that follows is a hex digit and would be taken
    // into the escape.
    const QByteArray before = QByteArray("[Path]\r\nFixedPath=/scan/B\xFC"
                                         "cher\r\n")
                              + garbage + "[Setting]\r\nMagnification= 100\r\n";
    writeFile(path(home), before);
    // A Latin-1 value reads as the characters it stands for, and written
    // back unchanged keeps its bytes.
    const QString latin = readProfileString("Path", "FixedPath", "", 100, path(home));
    EXPECT_EQ(latin, QString::fromUtf8("/scan/B\u00fccher"));
    ASSERT_TRUE(writeProfileString("Path", "FixedPath", latin, path(home)));
    ASSERT_TRUE(writeProfileString("Setting", "Magnification", " 150", path(home)));
    // New text is stored as UTF-8, so the file now holds a Latin-1 line and a UTF-8 line side by
    // side, and the reader has to get both right.
    ASSERT_TRUE(writeProfileString("Setting", "InitDir", QString::fromUtf8("/home/j\u00f6rg"), path(home)));
    QByteArray expected = before;
    // One replacement covers both writes, since InitDir lands directly below Magnification, the
    // last key of its section.
    expected.replace("Magnification= 100\r\n", "Magnification= 150\r\nInitDir=/home/j\xC3\xB6rg\r\n");
    EXPECT_EQ(readFile(path(home)), expected);
    EXPECT_EQ(readProfileString("Setting", "InitDir", "", 100, path(home)), QString::fromUtf8("/home/j\u00f6rg"));
}

// Root could write the file anyway; the program goes by its permission bits,
// so a file made read-only stays as it is for every user.
TEST(ProfileFileWrite, ReadOnlyFileIsNotReplaced)
{
    fixtures::TempHome home;
    writeFile(path(home), "[A]\nk=old\n");
    ASSERT_TRUE(QFile::setPermissions(path(home), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_FALSE(writeProfileString("A", "k", "new", path(home)));
    EXPECT_EQ(readFile(path(home)), "[A]\nk=old\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path(home)).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type. A file that had been replaced by
    // a new copy could show other bits here.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lumeno.ini"});
}
