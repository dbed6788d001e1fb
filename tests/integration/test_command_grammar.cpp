// The command texts, the path rewriting and the list texts, taken apart
// without any window.
#include <gtest/gtest.h>

#include <QStringList>

#include "integration/command_link.h"
#include "integration/query_list.h"

using namespace integration;

namespace {

const char *kindName(CommandKind k)
{
    switch (k) {
    case CommandKind::MultiLine: return "multi-line";
    case CommandKind::NewWindow: return "new";
    case CommandKind::Close: return "close";
    case CommandKind::ImageList: return "imagefile";
    case CommandKind::File: return "file";
    }
    return "?";
}

struct GrammarCase {
    const char *text;
    CommandKind kind;
    const char *path; // after rewriting (no prefix or substitution here)
    int page;
    const char *title; // after defaulting
    bool fromFile = false;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, TakesTheCommandApart)
{
    const GrammarCase &c = GetParam();
    const LinkCommand cmd = parseLinkCommand(QString::fromUtf8(c.text), QString(), QString());
    EXPECT_STREQ(kindName(cmd.kind), kindName(c.kind));
    if (c.kind == CommandKind::File || c.kind == CommandKind::MultiLine) {
        EXPECT_EQ(cmd.file.path, QString::fromUtf8(c.path));
        EXPECT_EQ(cmd.file.page, c.page);
        EXPECT_EQ(cmd.file.title, QString::fromUtf8(c.title));
        EXPECT_TRUE(cmd.file.failure.isEmpty()) << cmd.file.failure.toStdString();
    }
    if (c.kind == CommandKind::ImageList) {
        EXPECT_EQ(cmd.listFromFile, c.fromFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Grammar,
    ::testing::Values(
        GrammarCase{"/scan/a.tif page=3,Invoice 17", CommandKind::File, "/scan/a.tif", 2, "Invoice 17"},
        // Without a comma the page clause is part of the name.
        GrammarCase{"/scan/a.tif page=3", CommandKind::File, "/scan/a.tif page=3", 0, "/scan/a.tif page=3"},
        GrammarCase{"/scan/a.tif page=3,", CommandKind::File, "/scan/a.tif", 2, "/scan/a.tif"},
        GrammarCase{"/scan/a.tif page=3,   ", CommandKind::File, "/scan/a.tif", 2, "/scan/a.tif"},
        GrammarCase{"/scan/a.tif page=0,T", CommandKind::File, "/scan/a.tif", 0, "T"},
        GrammarCase{"/scan/a.tif page=-4,T", CommandKind::File, "/scan/a.tif", 0, "T"},
        GrammarCase{"/scan/a.tif page=1,T", CommandKind::File, "/scan/a.tif", 0, "T"},
        GrammarCase{"/scan/a.tif Page=3,T", CommandKind::File, "/scan/a.tif Page=3", 0, "T"},
        GrammarCase{"/scan/a.tif PAGE=3,T", CommandKind::File, "/scan/a.tif PAGE=3", 0, "T"},
        // Blanks, tabs and line feeds vanish inside the number (a line feed
        // stays inside a line of a text with carriage returns); other
        // characters end it.
        GrammarCase{"a.tif page= 1\t2\n3,T\r\nb.tif", CommandKind::MultiLine, "a.tif", 122, "T"},
        GrammarCase{"a.tif page=- 4,T", CommandKind::File, "a.tif", 0, "T"},
        GrammarCase{"a.tif page=3x9,T", CommandKind::File, "a.tif", 2, "T"},
        GrammarCase{"a.tif page=,T", CommandKind::File, "a.tif", 0, "T"},
        GrammarCase{"a.tif page=abc,T", CommandKind::File, "a.tif", 0, "T"},
        GrammarCase{"a.tif page=1e1,T", CommandKind::File, "a.tif", 9, "T"},
        GrammarCase{"a.tif page=32767,T", CommandKind::File, "a.tif", 32766, "T"},
        // Fractions: the number is rounded half to even, then counted from 0.
        GrammarCase{"a.tif page=2.5,T", CommandKind::File, "a.tif", 1, "T"},
        GrammarCase{"a.tif page=3.5,T", CommandKind::File, "a.tif", 3, "T"},
        GrammarCase{"a.tif page=0.5,T", CommandKind::File, "a.tif", 0, "T"},
        GrammarCase{"a.tif page=1.6,T", CommandKind::File, "a.tif", 1, "T"},
        // The title is everything after the first comma, untrimmed.
        GrammarCase{"a.tif,Smith, John ", CommandKind::File, "a.tif", 0, "Smith, John"},
        GrammarCase{"a.tif, Smith ,x", CommandKind::File, "a.tif", 0, " Smith ,x"},
        GrammarCase{"a.tif,T page=5", CommandKind::File, "a.tif", 0, "T page=5"},
        // Only blanks are trimmed.
        GrammarCase{"  \ta.tif  ", CommandKind::File, "\ta.tif", 0, "\ta.tif"},
        // Line feeds at the end of a text without carriage returns close its
        // last line.
        GrammarCase{"a.tif \n\n", CommandKind::File, "a.tif", 0, "a.tif"},
        GrammarCase{"cmd=close\n", CommandKind::Close, "", 0, ""},
        GrammarCase{"imagefile2\n ", CommandKind::ImageList, "", 0, "", true},
        GrammarCase{"", CommandKind::File, "", 0, ""},
        // Keywords in any case; "cmd=new" wins over "cmd=close".
        GrammarCase{"CMD=NEW", CommandKind::NewWindow, "", 0, ""},
        GrammarCase{"  cmd=New  ", CommandKind::NewWindow, "", 0, ""},
        GrammarCase{"cmd=close cmd=new", CommandKind::NewWindow, "", 0, ""},
        GrammarCase{"Cmd=Close", CommandKind::Close, "", 0, ""},
        GrammarCase{"imagefile", CommandKind::ImageList, "", 0, "", false},
        GrammarCase{"ImageFile2", CommandKind::ImageList, "", 0, "", true},
        GrammarCase{"/data/IMAGEFILES/a.tif page=2,T", CommandKind::ImageList, "", 0, "", false},
        GrammarCase{"cmd=close imagefile", CommandKind::Close, "", 0, ""},
        // A carriage return anywhere, or a line feed before the last line,
        // makes a multi-line text, whose first line is a file command even
        // when it reads like a keyword.
        GrammarCase{"/scan/a.tif page=3,Invoice 17\r\n", CommandKind::MultiLine, "/scan/a.tif", 2, "Invoice 17"},
        GrammarCase{"cmd=new\r\nb.tif", CommandKind::MultiLine, "cmd=new", 0, "cmd=new"},
        GrammarCase{"cmd=new\nb.tif", CommandKind::MultiLine, "cmd=new", 0, "cmd=new"},
        GrammarCase{"a.tif page=3,T\n\n", CommandKind::File, "a.tif", 2, "T"},
        GrammarCase{"cmd=close\r\n", CommandKind::MultiLine, "cmd=close", 0, "cmd=close"},
        GrammarCase{"imagefile2\r\n", CommandKind::MultiLine, "imagefile2", 0, "imagefile2"}));

TEST(Grammar, PageNumbersBeyondSixteenBitsAreAFailureWithTheNumber)
{
    for (const char *text :
         {"a.tif page=40000,T", "a.tif page=32767.5,T", "a.tif page=-40000,T", "a.tif page=1e400,T"}) {
        const LinkCommand c = parseLinkCommand(QString::fromUtf8(text), QString(), QString());
        EXPECT_FALSE(c.file.failure.isEmpty()) << text;
    }
    EXPECT_EQ(parseFileCommand(u"a.tif page=40000,T").failure, "Page number 40000 is out of range");
}

TEST(Grammar, MultiLineTextKeepsThirtyOneLinesDroppingTheCharacterAfterEachReturn)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("/img/%1.tif page=%1,Line %1").arg(i);
    for (const char *end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        const LinkCommand c = parseLinkCommand(lines.join(QString::fromLatin1(end)), QString(), QString());
        ASSERT_EQ(c.kind, CommandKind::MultiLine);
        ASSERT_EQ(c.lines.size(), 31u);
        EXPECT_EQ(c.lines[0], "/img/1.tif page=1,Line 1");
        EXPECT_EQ(c.lines[1], "/img/2.tif page=2,Line 2");
        EXPECT_EQ(c.lines[30], "/img/31.tif page=31,Line 31");
        EXPECT_EQ(c.file.path, "/img/1.tif");
        EXPECT_EQ(c.file.title, "Line 1");
    }

    // Whatever follows a carriage return is dropped with it; a text ending
    // in a break gives an empty last line.
    EXPECT_EQ(splitCommandLines(u"a\rXb\r\nc"), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(splitCommandLines(u"a\r\n"), (std::vector<QString>{"a", ""}));
    EXPECT_EQ(splitCommandLines(u"a\r"), (std::vector<QString>{"a", ""}));
    EXPECT_EQ(splitCommandLines(u"a\r\n\r\nb"), (std::vector<QString>{"a", "", "b"}));
    // Without a carriage return each line feed ends a line; with one, a line
    // feed elsewhere stays in its line.
    EXPECT_EQ(splitCommandLines(u"a\nb\n\nc"), (std::vector<QString>{"a", "b", "", "c"}));
    EXPECT_EQ(splitCommandLines(u"a\n"), (std::vector<QString>{"a", ""}));
    EXPECT_EQ(splitCommandLines(u"a\r\nb\nc"), (std::vector<QString>{"a", "b\nc"}));
}

struct RewriteCase {
    const char *path, *prefix, *substitution;
    const char *forLink; // prefix, then substitution
    const char *forHandOff; // substitution, then prefix
};

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, BothOrders)
{
    const RewriteCase &c = GetParam();
    const QString path = QString::fromUtf8(c.path), prefix = QString::fromUtf8(c.prefix),
                  sub = QString::fromUtf8(c.substitution);
    EXPECT_EQ(rewritePathForLink(path, prefix, sub), QString::fromUtf8(c.forLink));
    EXPECT_EQ(rewritePathForHandOff(path, prefix, sub), QString::fromUtf8(c.forHandOff));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Rewrite,
    ::testing::Values(RewriteCase{"/scan/a.tif", "", "", "/scan/a.tif", "/scan/a.tif"},
                      // The substitution overwrites as many characters as it has.
                      RewriteCase{"/c/scan/a.tif", "", "/d", "/d/scan/a.tif", "/d/scan/a.tif"},
                      // The prefix is joined without a separator.
                      RewriteCase{"/scan/a.tif", "/mnt", "", "/mnt/scan/a.tif", "/mnt/scan/a.tif"},
                      RewriteCase{"scan/a.tif", "/mnt", "", "/mntscan/a.tif", "/mntscan/a.tif"},
                      RewriteCase{"abc.tif", "P", "S", "Sabc.tif", "PSbc.tif"},
                      RewriteCase{"/x/y/a.tif", "/img", "/vol", "/vol/x/y/a.tif", "/img/vol/a.tif"},
                      // A path shorter than the substitution becomes the substitution.
                      RewriteCase{"ab", "", "/long", "/long", "/long"}, RewriteCase{"", "/img", "", "/img", "/img"}));

TEST(Grammar, TheLinkRewritesThePathBeforeDefaultingTheTitle)
{
    const LinkCommand c = parseLinkCommand(u"/c/a.tif page=2,", QStringLiteral("/img"), QStringLiteral("/v"));
    EXPECT_EQ(c.file.path, "/vmg/c/a.tif");
    EXPECT_EQ(c.file.title, "/vmg/c/a.tif");
    EXPECT_EQ(c.file.page, 1);
    const LinkCommand m = parseLinkCommand(u"/a.tif,T\r\n/b.tif", QStringLiteral("/img"), QString());
    EXPECT_EQ(m.file.path, "/img/a.tif");
    EXPECT_EQ(m.lines[1], "/b.tif"); // lines are kept as written
}

struct ListCase {
    const char *text, *prefix, *substitution;
    std::vector<QString> entries;
};

class ListText : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListText, Entries)
{
    const ListCase &c = GetParam();
    EXPECT_EQ(
        parseQueryImageList(QString::fromUtf8(c.text), QString::fromUtf8(c.prefix), QString::fromUtf8(c.substitution)),
        c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ListText,
    ::testing::Values(ListCase{"", "", "", {}}, ListCase{"/a.tif\r\n/b.tif\r\n", "", "", {"/a.tif", "/b.tif"}},
                      ListCase{"  /a.tif  \r\n\t/b.tif", "", "", {"/a.tif", "\t/b.tif"}},
                      // A line feed ends a line, with or without a carriage return
                      // before it; a carriage return alone does not.
                      ListCase{"/a.tif\n  /b.tif\n", "", "", {"/a.tif", "/b.tif"}},
                      ListCase{"/a.tif\n/b.tif\r\n/c.tif", "", "", {"/a.tif", "/b.tif", "/c.tif"}},
                      ListCase{"/a.tif\n\n/b.tif", "/img", "", {"/img/a.tif", "/img", "/img/b.tif"}},
                      ListCase{"/a.tif\r/b.tif\r\r\n", "", "", {"/a.tif\r/b.tif\r"}},
                      ListCase{"/a.tif\r\n\r\n/b.tif", "", "", {"/a.tif", "", "/b.tif"}},
                      ListCase{"/a.tif\r\n\r\n/b.tif", "/img", "", {"/img/a.tif", "/img", "/img/b.tif"}},
                      ListCase{"/scan/a.tif\r\n/scan/b.tif", "/mnt", "", {"/mnt/scan/a.tif", "/mnt/scan/b.tif"}},
                      ListCase{"/scan/a.tif", "/img", "/v", {"/vmg/scan/a.tif"}},
                      // A comma anywhere: split at commas only, entries used as written.
                      ListCase{"/scan/a.tif,/scan/b.tif", "/mnt", "/v", {"/scan/a.tif", "/scan/b.tif"}},
                      ListCase{" /a.tif , /b.tif,", "", "", {"/a.tif", "/b.tif"}},
                      ListCase{"/a.tif,,/b.tif", "", "", {"/a.tif", "", "/b.tif"}},
                      ListCase{",/a.tif", "", "", {"", "/a.tif"}},
                      ListCase{"/a.tif\r\n/b.tif,/c.tif\r\n", "", "", {"/a.tif\r\n/b.tif", "/c.tif\r\n"}}));

} // namespace
