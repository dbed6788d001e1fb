// Commands carried out on the windows, through ProcessLinkCommand and
// through the link handler bound to the master's Linkbox.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <set>

#include "integration/command_link.h"
#include "integration/query_list.h"
#include "platform/link_server.h"
#include "window_fixture.h"

using namespace integration;
using shell::appState;

namespace {

struct LinkFixture : WindowFixture {
    int &opened = app.opened; // successful handler runs

    void SetUp() override
    {
        WindowFixture::SetUp();
        bindLinkHandler(master->linkbox());
    }
    void poke(const QString &text) { pokeLinkbox(master->linkbox(), text); }
};

TEST_F(LinkFixture, FileCommandOpensThePageUnderItsTitleAndEndsListBrowsing)
{
    const QString file = tiff("a.tif", 5);
    auto &s = appState();
    s.handOff.HandOffFiles[3] = "/old.tif";
    s.query.QueryBrowsing = true;
    s.query.QueryImageLast = 4;
    s.query.QueryImageIndex = 2;

    ProcessLinkCommand(file + " page=3,Invoice 17");
    EXPECT_EQ(shownFile(), file);
    EXPECT_EQ(shownPage(), 2);
    EXPECT_EQ(caption(), "Invoice 17 Page 3 of 5");
    EXPECT_EQ(s.handOff.HandOffFiles, std::vector<QString>(31));
    EXPECT_FALSE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageLast, 0);
    EXPECT_EQ(s.query.QueryImageIndex, 0);

    // An empty title falls back to the path.
    ProcessLinkCommand(file + " page=0,  ");
    EXPECT_EQ(caption(), file + " Page 1 of 5");
}

TEST_F(LinkFixture, FileCommandPathTakesThePrefixWithoutSeparator)
{
    const QString file = tiff("b.tif", 1);
    appState().settings.PathPrefix = home.path();
    ProcessLinkCommand("/b.tif,Scan");
    EXPECT_EQ(shownFile(), file);
    EXPECT_EQ(caption(), "Scan");
}

TEST_F(LinkFixture, PageClauseWithoutCommaNamesAMissingFile)
{
    const QString file = tiff("c.tif", 3);
    dialogs.answer(platform::Button::Cancel);
    ProcessLinkCommand(file + " page=3");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, file + " page=3 file not found");
    EXPECT_EQ(dialogs.boxes[0].title, "Insert Disk");
}

TEST_F(LinkFixture, HandlerRunsOncePerPokeThenEmptiesTheBox)
{
    const QString file = tiff("a.tif", 2);
    const QString command = file + " page=2,Claim";
    poke(command);
    EXPECT_EQ(caption(), "Claim Page 2 of 2");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(master->linkbox()->text(), "");
    EXPECT_EQ(appState().link.LastLinkText, command);
    EXPECT_FALSE(appState().link.LinkClearing);

    // The same text again, and a text the box already holds (the empty
    // one), each run the handler once more.
    poke(command);
    EXPECT_EQ(opened, 2);
    poke(QString());
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(appState().link.LastLinkText, "");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LinkFixture, FailuresEndTheCommandWithTheirDescription)
{
    struct Case {
        QString command;
        std::vector<QString> messages;
    };
    const std::vector<Case> cases = {
        {"/a.tif page=40000,T", {"Page number 40000 is out of range"}},
        {"imagefile2", {"IMGFILE.TXT does not exist.", "The query image list is empty"}},
        {"imagefile", {"The query image list is empty"}}, // empty clipboard
    };
    for (const Case &c : cases) {
        dialogs.boxes.clear();
        poke(c.command);
        EXPECT_EQ(dialogs.messages(), c.messages) << c.command.toStdString();
        for (const auto &box : dialogs.boxes)
            EXPECT_EQ(box.icon, platform::Icon::Exclamation);
        EXPECT_EQ(appState().link.LastLinkText, c.command);
        EXPECT_EQ(master->linkbox()->text(), "");
    }
    EXPECT_EQ(opened, 0); // the Open dialog's selection is left alone
    EXPECT_EQ(visibleImageWindows(), 0);
}

TEST_F(LinkFixture, NewWindowCommandOpensAnEmptyWindowCalledNew)
{
    const QString file = tiff("a.tif", 1);
    ProcessLinkCommand(file);
    ImageWindow *first = active();
    auto &s = appState();
    s.handOff.HandOffFiles[0] = "/kept.tif";
    s.query.QueryBrowsing = true;
    s.query.QueryImageLast = 3;

    poke("CMD=NEW");
    EXPECT_NE(active(), first);
    EXPECT_EQ(visibleImageWindows(), 2);
    EXPECT_EQ(caption(), "New");
    EXPECT_EQ(shownFile(), "");
    EXPECT_TRUE(active()->action("mnuNew")->isEnabled());
    EXPECT_FALSE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageLast, 0);
    EXPECT_EQ(s.handOff.HandOffFiles[0], "/kept.tif");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LinkFixture, CloseEndsTheProgramWithoutWritingSettings)
{
    poke("cmd=Close");
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFile::exists(appState().program.IniFilePath));
    EXPECT_EQ(visibleImageWindows(), 0);
    // In a multi-line text the keyword is only a path.
    dialogs.answer(platform::Button::Cancel);
    poke("cmd=close\r\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"cmd=close file not found"});
    // A line feed alone at the end (a line written on Linux) only closes the line.
    poke("cmd=close\n");
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(LinkFixture, MultiLineTextOpensLineZeroAndKeepsTheLines)
{
    const QString a = tiff("a.tif", 3), b = tiff("b.tif", 1);
    auto &s = appState();
    s.handOff.HandOffIndex = 5;
    s.query.QueryBrowsing = true;
    s.query.QueryImageLast = 4;
    s.query.QueryImageIndex = 1;
    ProcessLinkCommand(a + " page=2,First\r\n" + b + ",Second\r\n" + b);
    EXPECT_EQ(shownFile(), a);
    EXPECT_EQ(shownPage(), 1);
    // The query list keeps driving the page status.
    EXPECT_EQ(caption(), "First Page 2 of 5");
    EXPECT_EQ(s.handOff.HandOffIndex, 0);
    EXPECT_EQ(s.handOff.HandOffFiles[0], a + " page=2,First");
    EXPECT_EQ(s.handOff.HandOffFiles[1], b + ",Second");
    EXPECT_EQ(s.handOff.HandOffFiles[2], b);
    EXPECT_EQ(s.handOff.HandOffFiles[3], "");
    EXPECT_TRUE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageLast, 4);
    EXPECT_EQ(s.query.QueryImageIndex, 1);
}

TEST_F(LinkFixture, ImageListCommandsOpenEntryZeroFromFileOrClipboard)
{
    const QString a = tiff("a.tif", 1), b = tiff("b.tif", 1);
    auto &s = appState();
    s.handOff.HandOffFiles[0] = "/kept.tif";
    s.handOff.HandOffIndex = 2;
    s.settings.PathPrefix = home.path();
    // Lines are rewritten; the entry is opened under its own path.
    fixtures::writeFile(s.program.AppDirectory + "imgfile.txt", "  /a.tif\r\n/b.tif\r\n");
    poke("ImageFile2");
    EXPECT_EQ(shownFile(), a);
    EXPECT_EQ(caption(), a + " Page 1 of 2");
    EXPECT_EQ(s.query.QueryImageList, (std::vector<QString>{a, b}));
    EXPECT_TRUE(s.query.QueryBrowsing);
    EXPECT_EQ(s.query.QueryImageLast, 1);
    EXPECT_EQ(s.query.QueryImageIndex, 0);
    EXPECT_EQ(s.handOff.HandOffFiles[0], "/kept.tif");
    EXPECT_EQ(s.handOff.HandOffIndex, 2);

    // Comma lists are used as written, prefix or not.
    s.settings.PathPrefix = "/nowhere";
    QGuiApplication::clipboard()->setText(b + " , " + a + ",/c.tif");
    poke("/db/imagefile");
    EXPECT_EQ(shownFile(), b);
    EXPECT_EQ(caption(), b + " Page 1 of 3");
    EXPECT_EQ(s.query.QueryImageLast, 2);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Lists and multi-line texts saved by a Linux editor end their lines with a
// line feed alone; they must open what the same text with carriage returns
// opens, not one file named after all the lines.
TEST_F(LinkFixture, LineFeedsAloneEndLinesAsCarriageReturnAndLineFeedDo)
{
    const QString a = tiff("a.tif", 3), b = tiff("b.tif", 1);
    auto &s = appState();
    s.settings.PathPrefix = home.path();
    // A "file not found" box is cancelled, so that a fault ends the test.
    dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &) { dialogs.answer(platform::Button::Cancel); };
    for (const QString &end : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
        SCOPED_TRACE(end.size() == 2 ? "CR LF" : "LF");
        s.query.QueryBrowsing = false;
        poke("/a.tif page=2,First" + end + "/b.tif,Second" + end);
        EXPECT_EQ(caption(), "First Page 2 of 3");
        StepHandOffFile(+1);
        EXPECT_EQ(caption(), "Second");
        StepHandOffFile(+1);
        EXPECT_EQ(dialogs.beeps, 1); // the text has two lines
        dialogs.beeps = 0;

        fixtures::writeFile(s.program.AppDirectory + "imgfile.txt", ("/a.tif" + end + "  /b.tif " + end).toUtf8());
        poke("imagefile2");
        EXPECT_EQ(caption(), a + " Page 1 of 2");
        EXPECT_EQ(s.query.QueryImageList, (std::vector<QString>{a, b}));

        QGuiApplication::clipboard()->setText("/b.tif" + end + end + "/a.tif");
        poke("imagefile");
        EXPECT_EQ(caption(), b + " Page 1 of 3");
        EXPECT_EQ(s.query.QueryImageList, (std::vector<QString>{b, home.path(), a}));
    }
    dialogs.whileOpen = nullptr;
    EXPECT_EQ(dialogs.messages(), std::vector<QString>());
}

} // namespace

namespace {

TEST_F(LinkFixture, CommandLineFollowsTheGrammarButReportsNothing)
{
    const QString file = tiff("a.tif", 3);
    processCommandLine(file + " page=2,From the command line");
    EXPECT_EQ(caption(), "From the command line Page 2 of 3");
    EXPECT_EQ(opened, 1);
    processCommandLine(file + " page=99999,T");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(appState().link.LastLinkText, ""); // only the link keeps its text
}

} // namespace

namespace {

// A database pokes on while a failure box is up. Each poke used to open its
// box inside the one before; now the commands wait, the older ones are
// dropped and the newest runs once no box is open, whatever box it was.
TEST_F(LinkFixture, CommandsArrivingWhileABoxIsOpenWaitAndOnlyTheNewestRuns)
{
    const QString file = tiff("a.tif", 3);
    const QString missing = inHome("missing.tif");
    struct Case {
        const char *what;
        QString first;
        std::vector<platform::Button> answers;
        std::vector<QString> messages; // every box shown, the waiting command's included
    };
    const std::vector<Case> cases = {
        {"missing file, Cancel", missing, {platform::Button::Cancel}, {missing + " file not found"}},
        {"missing file, Retry then Cancel",
         missing,
         {platform::Button::Retry, platform::Button::Cancel},
         {missing + " file not found", missing + " file not found"}},
        {"a command's own failure", "/a.tif page=40000,T", {}, {"Page number 40000 is out of range"}},
    };
    auto server = makeLinkboxServer(master->linkbox());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.boxes.clear();
        for (platform::Button b : c.answers)
            dialogs.answer(b);
        ProcessLinkCommand(file); // a page to move away from
        bool poked = false;
        dialogs.whileOpen = [&](const platform::ScriptedDialogs::Box &) {
            if (std::exchange(poked, true))
                return;
            // The peer's calls return at once; nothing runs inside the box.
            server->Poke("Linkbox", inHome("older-1.tif"));
            server->Poke("Linkbox", inHome("older-2.tif"));
            server->Poke("Linkbox", file + " page=3,Newest");
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(dialogs.boxes.size(), 1u);
        };
        server->Poke("Linkbox", c.first);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        dialogs.whileOpen = nullptr;
        EXPECT_EQ(dialogs.messages(), c.messages);
        EXPECT_EQ(caption(), "Newest Page 3 of 3");
        EXPECT_EQ(appState().link.LastLinkText, file + " page=3,Newest");
    }
}

} // namespace

namespace {

// What a file manager passes ("Open with", several paths) against what a
// database passes (one command text, split by the shell at its blanks).
TEST_F(LinkFixture, ArgumentsThatNameFilesOpenEachInAWindowOfItsOwn)
{
    const QString a = tiff("a.tif", 2), b = tiff("b.tif", 3);
    const QString odd = writeTiff(inHome("scan, page=4 of imagefile.tif"), 1);
    struct Case {
        const char *what;
        QStringList args;
        bool files;
    };
    const std::vector<Case> cases = {
        {"several files", {a, b}, true},
        {"one file the grammar reads as itself", {a}, false},
        {"one file the grammar would misread", {odd}, true},
        {"a command split by the shell", {a, "page=2,Claim"}, false},
        {"a relative name", {"a.tif", b}, false},
        {"a missing file among them", {a, inHome("none.tif")}, false},
        {"a folder", {a, home.path()}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filesFromArguments(c.args), c.files ? c.args : QStringList()) << c.what;
    // The desktop entry's form: files whatever their names, relative ones made absolute.
    EXPECT_EQ(filesFromArguments({"--files", a}), QStringList{a});
    EXPECT_EQ(filesFromArguments({"--files", a, "page=2,Claim"}),
              (QStringList{a, QDir::current().absoluteFilePath("page=2,Claim")}));
    EXPECT_EQ(filesFromArguments({"--files"}), QStringList());

    openFilesFromCommandLine({a, odd, b});
    EXPECT_EQ(visibleImageWindows(), 3);
    std::set<QString> captions;
    for (QMdiSubWindow *sub : master->mdiArea()->subWindowList())
        captions.insert(qobject_cast<ImageWindow *>(sub->widget())->caption());
    EXPECT_EQ(captions, (std::set<QString>{a + " Page 1 of 2", odd, b + " Page 1 of 3"}));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace
