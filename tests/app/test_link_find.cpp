// Find over the command link, as a database calls it on the bus: the file
// shown in the active window, its hits marked, and the answer (or the
// failure) arriving once the page texts allow it.
#include <gtest/gtest.h>

#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFile>
#include <QLineEdit>

#include "app/wiring_search.h"
#include "fake_page_texts.h"
#include "integration/command_link.h"
#include "platform/dialogs.h"
#include "platform/link_server.h"
#include "search/find.h"
#include "test_bus.h"
#include "viewer/page_texts.h"
#include "window_test.h"

using fixtures::pageOfLines;
using fixtures::spinUntil;
using platform::LinkServer;

namespace {

// Runs a link server on the test bus and calls Find from the bus's peer connection, as another
// program would. The window starts on `other`, so a test can tell when Find has shown `file`. Page
// texts come from ScriptedJobs and arrive when a test delivers or fails them, which lets it look
// at the pending reply between two pages. The usual course is find(), spinUntil the file is shown,
// deliver, then spinUntil the reply is finished.
struct LinkFind : fixtures::WindowTest {
    std::unique_ptr<fixtures::TestBus> bus;
    std::unique_ptr<LinkServer> server;
    std::shared_ptr<fixtures::JobLog> log = std::make_shared<fixtures::JobLog>();
    // Not owned: SetUp hands the jobs themselves to PageTexts::attach and keeps this pointer to
    // feed them texts.
    fixtures::ScriptedJobs *jobs = nullptr;
    // The process id keeps test programs that run side by side on one bus from asking for the same
    // name.
    QString name = QStringLiteral("org.lumeno.test_find_%1").arg(QCoreApplication::applicationPid());
    QString other, file;

    void SetUp() override
    {
        WindowTest::SetUp();
        bus = std::make_unique<fixtures::TestBus>();
        // Skipping here leaves out the test body, but TearDown still runs, with `server` still
        // null.
        if (!bus->ok())
            GTEST_SKIP() << "no D-Bus session bus and no dbus-daemon";
        server = integration::makeLinkboxServer(master->linkbox());
        // Wired before start() puts the server on the bus, so no call can arrive ahead of its
        // handler.
        wireLinkFind(*server);
        ASSERT_TRUE(server->start(name, bus->server())) << server->errorText().toStdString();
        other = writeTiff(inHome("other.tif"), 1, 400, 300);
        file = writeTiff(inHome("fax.tif"), 3, 400, 300);
        viewer::CreateImageWindow();
        open(other);
        auto owned = std::make_unique<fixtures::ScriptedJobs>(log);
        // Taken before the move below leaves `owned` empty.
        jobs = owned.get();
        viewer::PageTexts::attach(w(), std::move(owned));
    }
    void TearDown() override
    {
        // The server was started on the bus's connection and made from the master's linkbox, so it
        // goes before either of them.
        server.reset();
        bus.reset();
        WindowTest::TearDown();
    }

    // Called as the database would, without waiting: the reply comes later.
    QDBusPendingCall find(const QString &path, const QString &terms, int timeoutMs)
    {
        // A blocking call would wait here for an answer that depends on texts the test has yet to
        // deliver. The bus gives up after 20000 ms, above the longest limit the tests pass to Find
        // (10000 ms), so Find's own timeout error comes first.
        QDBusMessage call = QDBusMessage::createMethodCall(name, LinkServer::kObjectPath, LinkServer::kInterface,
                                                           QStringLiteral("Find"));
        call << path << terms << timeoutMs;
        return bus->peer().asyncCall(call, 20000);
    }
    // Gives "invoice" three hits, whatever the case of the letters: none on the first page, two on
    // the second and one on the third. "note" has its one hit on the first page, and "receipt" has
    // none.
    void deliverAll()
    {
        jobs->deliver(0, pageOfLines("Delivery note 4", 400, 300));
        jobs->deliver(1, pageOfLines("the invoice\nwas paid, invoice 17", 400, 300));
        jobs->deliver(2, pageOfLines("full INVOICE", 400, 300));
    }
};

TEST_F(LinkFind, ShowsTheFileAndAnswersOnceEveryPageHasText)
{
    QDBusPendingCall pending = find(file, "invoice", 10000);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; })) << w()->view()->ImageFile().toStdString();
    EXPECT_EQ(log->path, file);
    // Two pages still without text: no answer yet.
    jobs->deliver(2, pageOfLines("full INVOICE", 400, 300));
    // Expected to run its full 300 ms: the result is ignored, as the check that follows tells
    // whether an answer came too early.
    spinUntil([&] { return pending.isFinished(); }, 300);
    EXPECT_FALSE(pending.isFinished());

    jobs->deliver(0, pageOfLines("Delivery note 4", 400, 300));
    jobs->deliver(1, pageOfLines("the invoice\nwas paid, invoice 17", 400, 300));
    ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    QDBusPendingReply<int, QList<int>> reply = pending;
    ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
    // Three hits on two pages: a page with two hits is listed once, and the list counts pages from
    // 1.
    EXPECT_EQ(reply.argumentAt<0>(), 3);
    EXPECT_EQ(reply.argumentAt<1>(), (QList<int>{2, 3}));
    // The window shows the first hit, marked in the bar.
    search::FindBar *bar = search::FindBar::of(w());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->textBox()->text(), "invoice");
    EXPECT_EQ(bar->status(), "1 of 3");
    // The view counts pages from 0, so this is page 2 of the reply's list.
    EXPECT_EQ(w()->view()->CurrentPage(), 1);
}

TEST_F(LinkFind, WaitsForAnOpenBoxBeforeShowingTheFile)
{
    // A question the user has not answered yet.
    auto box = std::make_unique<platform::OpenBox>();
    QDBusPendingCall pending = find(file, "invoice", 10000);
    // Gives a Find that ignored the box 300 ms to show the file. The call's own limit of 10000 ms
    // leaves time to go on once the box is gone.
    spinUntil([&] { return pending.isFinished(); }, 300);
    EXPECT_EQ(w()->view()->ImageFile(), other);
    box.reset();
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; })) << w()->view()->ImageFile().toStdString();
    deliverAll();
    ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    QDBusPendingReply<int, QList<int>> reply = pending;
    ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.argumentAt<0>(), 3);
}

TEST_F(LinkFind, AnswersAtOnceFromTextsThatAreReadyAndCountsNoHits)
{
    QDBusPendingCall first = find(file, "invoice", 10000);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; }));
    deliverAll();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));

    // The file is shown already: a time limit of 0 still gets the answer.
    QDBusPendingCall none = find(file, "receipt", 0);
    // Nothing is delivered for this call: the answer can come only from the texts the first find
    // left behind. No hit is an answer with 0 and an empty list, not an error.
    ASSERT_TRUE(spinUntil([&] { return none.isFinished(); }));
    QDBusPendingReply<int, QList<int>> reply = none;
    ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.argumentAt<0>(), 0);
    EXPECT_TRUE(reply.argumentAt<1>().isEmpty());
    EXPECT_EQ(search::FindBar::of(w())->status(), "not found");
}

TEST_F(LinkFind, FailuresComeAsBusErrorsWithTheirReasons)
{
    const QString notImage = inHome("notes.tif");
    {
        QFile f(notImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain words, no image");
    }
    struct Case {
        QString path, terms;
        int timeoutMs;
        QString error, says;
    };
    // The first two rows name a readable file, so their errors must come from the other arguments,
    // and before the file is shown. The file names in the last rows fail in three ways: missing,
    // present but not an image, and empty.
    const std::vector<Case> cases{
        {file, "  ", 1000, LinkServer::kInvalidArgsError, "Find: no terms to find"},
        {file, "x", -1, LinkServer::kInvalidArgsError, "Find: the time limit -1 ms is below 0"},
        {inHome("missing.tif"), "x", 1000, LinkServer::kCannotReadError, "No such file or directory"},
        {notImage, "x", 1000, LinkServer::kCannotReadError, "notes.tif"},
        {"", "x", 1000, LinkServer::kCannotReadError, "Find: no file was named"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " / " + c.terms.toStdString());
        QDBusPendingCall pending = find(c.path, c.terms, c.timeoutMs);
        ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
        ASSERT_TRUE(pending.isError());
        EXPECT_EQ(pending.error().name(), c.error);
        EXPECT_TRUE(pending.error().message().contains(c.says)) << pending.error().message().toStdString();
        // Nothing else was shown, and no box asked anything.
        EXPECT_EQ(w()->view()->ImageFile(), other);
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

TEST_F(LinkFind, TextsNotReadyInTimeOrMissingGiveAnError)
{
    QDBusPendingCall late = find(file, "invoice", 300);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; }));
    // One page of three gets its text, so the message has to count the other two.
    jobs->deliver(0, pageOfLines("Delivery note 4", 400, 300));
    ASSERT_TRUE(spinUntil([&] { return late.isFinished(); }));
    ASSERT_TRUE(late.isError());
    EXPECT_EQ(late.error().name(), LinkServer::kTimeoutError);
    EXPECT_EQ(late.error().message(), "Find: the text of 2 of 3 pages was not ready within 300 ms");

    QDBusPendingCall missing = find(file, "invoice", 10000);
    // Lets the call reach the server before the remaining texts come. The first page needs no
    // second delivery, as its text stayed from the find that ran out of time.
    spinUntil([&] { return missing.isFinished(); }, 200);
    jobs->deliver(1, pageOfLines("the invoice", 400, 300));
    // Index 2 is page 3 in the error, which counts from 1.
    jobs->fail(2, "the text of page 3 of fax.tif cannot be read: the engine stopped");
    ASSERT_TRUE(spinUntil([&] { return missing.isFinished(); }));
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.error().name(), LinkServer::kNoTextError);
    EXPECT_TRUE(missing.error().message().startsWith("Find: page 3 of " + file + " has no text: "))
        << missing.error().message().toStdString();
}

TEST_F(LinkFind, AFileRewrittenSinceItWasShownIsReadAgainAndSearchedAsItIsNow)
{
    // Its hit is on the first page, which the window keeps showing.
    QDBusPendingCall first = find(file, "note", 10000);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; }));
    deliverAll();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    ASSERT_FALSE(first.isError()) << first.error().message().toStdString();
    ASSERT_EQ(w()->view()->CurrentPage(), 0);

    // The database writes a new version of the document and asks again: the
    // hits of the old version would be a wrong answer.
    QFile::remove(file);
    writeTiff(file, 1, 400, 320);
    // Compared with the later count to see that reading began anew; the number itself does not
    // matter.
    const int starts = log->starts;
    QDBusPendingCall again = find(file, "note", 10000);
    // Also ends on an early answer, so that a reply made from the old texts fails at the check
    // below instead of after a long wait.
    ASSERT_TRUE(spinUntil([&] { return log->starts > starts || again.isFinished(); }));
    EXPECT_EQ(w()->view()->PageCount(), 1);
    spinUntil([&] { return again.isFinished(); }, 200);
    EXPECT_FALSE(again.isFinished()) << "answered before the new page had its text";
    // Without "note" in the new text the right answer is 0, where the old version's texts would
    // give 1.
    jobs->deliver(0, pageOfLines("Receipt 5, paid", 400, 320));
    ASSERT_TRUE(spinUntil([&] { return again.isFinished(); }));
    QDBusPendingReply<int, QList<int>> reply = again;
    ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.argumentAt<0>(), 0);
    EXPECT_EQ(search::FindBar::of(w())->status(), "not found");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LinkFind, ALaterFindOrAnotherFileEndsTheOneWaiting)
{
    QDBusPendingCall first = find(file, "invoice", 10000);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; }));
    // Same file, other terms: the call alone ends the first find, as no text was delivered and no
    // other file shown.
    QDBusPendingCall second = find(file, "note", 10000);
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(first.error().message(), "Find: a later Find took its place");

    open(other);
    ASSERT_TRUE(spinUntil([&] { return second.isFinished(); }));
    EXPECT_EQ(second.error().message(), "Find: another file was shown before the find was done");
}

} // namespace

// Showing the first hit turns the page, which lets events run: a time limit
// of 0 that runs out meanwhile must not take the answer's place.
TEST_F(LinkFind, ALimitOfZeroMetByReadyTextsAnswersThoughTheTurnLetsEventsRun)
{
    QDBusPendingCall first = find(file, "invoice", 10000);
    ASSERT_TRUE(spinUntil([&] { return w()->view()->ImageFile() == file; }));
    deliverAll();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    // Repeated because the order in which the limit and the page turn are served may differ from
    // run to run.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Without this the window would still be on the hit's page from the round before, and
        // showing the hit would turn nothing.
        w()->view()->setCurrentPage(0); // away from the first hit
        QDBusPendingCall again = find(file, "invoice", 0);
        ASSERT_TRUE(spinUntil([&] { return again.isFinished(); }));
        QDBusPendingReply<int, QList<int>> reply = again;
        ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
        EXPECT_EQ(reply.argumentAt<0>(), 3);
        EXPECT_EQ(w()->view()->CurrentPage(), 1);
    }
}
