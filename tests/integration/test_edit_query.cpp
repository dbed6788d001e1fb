// The Edit and Query hand-offs: the clipboard text, the program brought to
// the front or started, the keys typed, and the poke over the link.
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMutex>
#include <QThread>

#include "integration/edit_query.h"
#include "platform/keystrokes.h"
#include "platform/link_server.h"
#include "window_fixture.h"

using namespace integration;
using shell::appState;

namespace {

// The desktop as the hand-off sees it: which windows are up, whether a
// program can start and shows a window; it records what was asked of it.
struct FakeDesktop : platform::Desktop {
    QStringList windows; // titles of the running programs' windows
    bool canStart = true; // a command can be started
    bool startedShowsWindow = true;
    QStringList activated, started, keys;
    QStringList calls; // every call, in order

    bool activateWindow(const QString &title) override
    {
        calls << "activate " + title;
        if (!windows.contains(title))
            return false;
        activated << title;
        return true;
    }
    bool startProgram(const QString &command) override
    {
        calls << "start " + command;
        if (!canStart)
            return false;
        started << command;
        return true;
    }
    bool waitForStartedWindow(const QString &title) override
    {
        calls << "wait " + title;
        return startedShowsWindow;
    }
    bool sendKeys(const QString &notation) override
    {
        platform::parseKeystrokes(notation); // a bad text throws, as the real one does
        calls << "keys " + notation;
        keys << notation;
        return true;
    }
};

struct EditQuery : WindowFixture {
    FakeDesktop desk;
    QString file;

    void SetUp() override
    {
        WindowFixture::SetUp();
        platform::setDesktop(&desk);
        file = tiff("scan/a.tif", 2);
        open(file);
    }
    void TearDown() override
    {
        platform::setDesktop(nullptr);
        WindowFixture::TearDown();
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    // The file's path with its folder part as the prefix, in other letter case.
    QString homePrefix() const { return home.path().toUpper(); }
};

TEST_F(EditQuery, RunningProgramGetsThePathWithoutPrefixAndItsKeys)
{
    auto &s = appState();
    s.settings.EditTopic = "editprog --db main";
    s.settings.EditItem = "Database Edit";
    s.settings.EditSendKeys = "%fi{TAB 2}~";
    s.settings.QueryTopic = "queryprog";
    s.settings.QueryItem = "Database Query";
    s.settings.QuerySendKeys = "{f5}";
    s.settings.PathPrefix = homePrefix();
    desk.windows = {"Database Edit", "Database Query"};

    HandOffToEdit(viewer::activeWindow());
    EXPECT_EQ(clipboardText(), "#E#/scan/a.tif"); // prefix removed whatever its case
    EXPECT_EQ(desk.calls, (QStringList{"activate Database Edit", "keys %fi{TAB 2}~"}));
    EXPECT_TRUE(desk.started.isEmpty());

    // A path that does not begin with the prefix goes whole; the Query
    // settings are used.
    s.settings.PathPrefix = "/elsewhere";
    desk.calls.clear();
    HandOffToQuery(viewer::activeWindow());
    EXPECT_EQ(clipboardText(), "#E#" + file);
    EXPECT_EQ(desk.calls, (QStringList{"activate Database Query", "keys {f5}"}));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(EditQuery, ProgramNotRunningIsStartedAndGetsItsKeysOnceItsWindowIsUp)
{
    auto &s = appState();
    s.settings.QueryTopic = "queryprog -q";
    s.settings.QueryItem = "Database Query";
    s.settings.QuerySendKeys = "^q";
    HandOffToQuery(viewer::activeWindow());
    EXPECT_EQ(desk.calls,
              (QStringList{"activate Database Query", "start queryprog -q", "wait Database Query", "keys ^q"}));
    EXPECT_EQ(clipboardText(), "#E#" + file);

    // A program that never shows a window gets no keys: they would go to
    // whatever is in front, the viewer among them.
    desk.calls.clear();
    desk.startedShowsWindow = false;
    HandOffToQuery(viewer::activeWindow());
    EXPECT_EQ(desk.keys, QStringList{"^q"});
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(EditQuery, ProgramThatCannotStartIsReported)
{
    struct Case {
        QString topic;
        QString message;
    };
    auto &s = appState();
    s.settings.EditItem = "Database Edit";
    s.settings.EditSendKeys = "x";
    desk.canStart = false;
    for (const Case &c : {Case{"/no/such/editor", "Cannot open /no/such/editor"}, Case{"", "Cannot open "}}) {
        dialogs.boxes.clear();
        QGuiApplication::clipboard()->clear();
        s.settings.EditTopic = c.topic;
        HandOffToEdit(viewer::activeWindow());
        ASSERT_EQ(dialogs.boxes.size(), 1u) << c.topic.toStdString();
        EXPECT_EQ(dialogs.boxes[0].text, c.message);
        EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
        // The clipboard is set before the program is looked for.
        EXPECT_EQ(clipboardText(), "#E#" + file);
    }
    EXPECT_TRUE(desk.keys.isEmpty());
}

TEST_F(EditQuery, WindowWithoutValidImageHandsOverTheMarkerAlone)
{
    auto &s = appState();
    s.settings.EditTopic = "editprog";
    s.settings.EditItem = "Database Edit";
    desk.windows = {"Database Edit"};

    // The control reports an error for what it shows.
    view()->setErrCode(1);
    HandOffToEdit(viewer::activeWindow());
    EXPECT_EQ(clipboardText(), "#E#");

    // A cleared window shows no file.
    viewer::clearScreen();
    QCoreApplication::processEvents();
    viewer::showPrimaryImageWindow();
    ASSERT_NE(viewer::activeWindow(), nullptr);
    EXPECT_TRUE(view()->ImageFile().isEmpty());
    QGuiApplication::clipboard()->setText("something else");
    HandOffToEdit(viewer::activeWindow());
    EXPECT_EQ(clipboardText(), "#E#");
}

TEST_F(EditQuery, BadKeystrokesAreSkippedWithoutMessage)
{
    auto &s = appState();
    s.settings.EditTopic = "editprog";
    s.settings.EditItem = "Database Edit";
    s.settings.EditSendKeys = "{NOSUCHKEY}";
    desk.windows = {"Database Edit"};
    HandOffToEdit(viewer::activeWindow());
    EXPECT_EQ(clipboardText(), "#E#" + file);
    EXPECT_TRUE(desk.keys.isEmpty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// ---------------------------------------------------------------------------
// Link mode, against a peer on the session bus running on a thread of its
// own (the hand-off waits for the peer's answer on this thread).

class Peer {
public:
    explicit Peer(const QString &name)
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lumeno-handoff-peer"))
    {
        server_ = new platform::LinkServer(
            [this](const QString &text) {
                QMutexLocker lock(&mutex_);
                texts_ << text;
            },
            nullptr);
        server_->moveToThread(&thread_);
        thread_.start();
        ok_ = connection_.isConnected() && server_->start(name, connection_);
    }
    ~Peer()
    {
        server_->stop();
        thread_.quit();
        thread_.wait();
        delete server_;
        QDBusConnection::disconnectFromBus("lumeno-handoff-peer");
    }
    bool ok() const { return ok_; }
    QStringList texts()
    {
        QMutexLocker lock(&mutex_);
        return texts_;
    }
    // The peer takes a poke after answering it.
    QStringList waitForTexts(int n)
    {
        QDeadlineTimer deadline(5000);
        while (texts().size() < n && !deadline.hasExpired())
            QThread::msleep(10);
        return texts();
    }

private:
    QDBusConnection connection_;
    QThread thread_;
    platform::LinkServer *server_ = nullptr;
    QMutex mutex_;
    QStringList texts_;
    bool ok_ = false;
};

struct LinkMode : EditQuery {
    const QString peerName = QStringLiteral("org.lumeno.handoff_peer_%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<Peer> peer;

    void SetUp() override
    {
        EditQuery::SetUp();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no D-Bus session bus (run the tests under dbus-run-session)";
        peer = std::make_unique<Peer>(peerName);
        ASSERT_TRUE(peer->ok());
    }
    void TearDown() override
    {
        peer.reset();
        EditQuery::TearDown();
    }
    QLineEdit *linkbox2() { return master->linkbox2(); }
};

TEST_F(LinkMode, PathIsPokedToTheItemAndNothingElseHappens)
{
    auto &s = appState();
    s.settings.EditTopic = peerName + "|Linkform";
    s.settings.EditItem = "LINKBOX";
    s.settings.EditSendKeys = "should not be typed";
    s.settings.PathPrefix = homePrefix();
    QGuiApplication::clipboard()->setText("left alone");

    HandOffToEdit(viewer::activeWindow());
    EXPECT_EQ(peer->waitForTexts(1), QStringList{"/scan/a.tif"});
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_EQ(clipboardText(), "left alone");
    EXPECT_TRUE(desk.calls.isEmpty());
    EXPECT_EQ(linkbox2()->text(), "/scan/a.tif");
    EXPECT_EQ(linkbox2()->property("LinkTopic").toString(), s.settings.EditTopic);
    EXPECT_EQ(linkbox2()->property("LinkMode").toInt(), 0); // linked for this hand-off only
}

TEST_F(LinkMode, FailuresBeepAndShowTheirDescription)
{
    struct Case {
        QString topic, item, inMessage;
    };
    auto &s = appState();
    const std::vector<Case> cases = {
        {"org.lumeno.nobody_here|Linkform", "Linkbox", "No application responded to the link"},
        {peerName + "|Linkform", "Other", "No item \"Other\""},
        {peerName + "|NoSuchTopic", "Linkbox", "refused the poke"},
        {"not a bus name|Linkform", "Linkbox", "is not a valid application name"},
        {peerName + "|bad topic", "Linkbox", "is not a valid link topic"},
    };
    int beeps = 0;
    for (const Case &c : cases) {
        dialogs.boxes.clear();
        s.settings.QueryTopic = c.topic;
        s.settings.QueryItem = c.item;
        HandOffToQuery(viewer::activeWindow());
        ASSERT_EQ(dialogs.boxes.size(), 1u) << c.topic.toStdString();
        EXPECT_TRUE(dialogs.boxes[0].text.contains(c.inMessage)) << dialogs.boxes[0].text.toStdString();
        EXPECT_EQ(dialogs.boxes[0].icon, platform::Icon::Exclamation);
        EXPECT_EQ(dialogs.beeps, ++beeps);
        EXPECT_EQ(linkbox2()->property("LinkMode").toInt(), 0);
    }
    EXPECT_TRUE(peer->texts().isEmpty());
    EXPECT_TRUE(desk.calls.isEmpty());
}

} // namespace
