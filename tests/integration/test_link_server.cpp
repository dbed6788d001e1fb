// The command link over D-Bus, as a database program reaches it: through
// another bus connection and through the gdbus tool.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <thread>

#include "integration/command_link.h"
#include "platform/link_server.h"
#include "test_bus.h"
#include "window_fixture.h"

using fixtures::spinUntil;
using fixtures::TestBus;
using platform::LinkServer;

namespace {

struct GdbusResult {
    // Stays -1 when gdbus did not start, so that cannot be taken for success.
    int exitCode = -1;
    QString out, err;
};

struct LinkServerTest : WindowFixture {
    std::unique_ptr<TestBus> bus;
    // The process id keeps test runs that share a session bus from competing for one name.
    QString name = QStringLiteral("org.lumeno.test_link_%1").arg(QCoreApplication::applicationPid());

    void SetUp() override
    {
        WindowFixture::SetUp();
        bus = std::make_unique<TestBus>();
        if (!bus->ok())
            GTEST_SKIP() << "no D-Bus session bus and no dbus-daemon";
    }
    void TearDown() override
    {
        // The servers are locals of the test body and are gone by now, so the bus can end after
        // them.
        bus.reset();
        WindowFixture::TearDown();
    }

    // Calls the link as a peer would, through QDBusInterface on another
    // connection. The interface introspects the object with a blocking call
    // first, and the server answers from this thread, so the peer runs on a
    // thread of its own while this one keeps its event loop going.
    QDBusMessage call(const QString &method, const QVariantList &args)
    {
        QDBusMessage reply;
        // The reply is written by the peer thread and read here only after join(), so it needs no
        // lock; the flag is read while both threads run and is therefore atomic.
        std::atomic<bool> done = false;
        std::thread peer([&] {
            QDBusInterface iface(name, LinkServer::kObjectPath, LinkServer::kInterface, bus->peer());
            reply = iface.callWithArgumentList(QDBus::Block, method, args);
            done = true;
        });
        spinUntil([&] { return done.load(); });
        // Joined even if the wait above ran out, since the thread still refers to the locals of
        // this call.
        peer.join();
        return reply;
    }

    GdbusResult gdbus(const QStringList &methodAndArgs)
    {
        QProcess p;
        QStringList args{"call", "--address",     bus->address(),          "--dest",
                         name,   "--object-path", LinkServer::kObjectPath, "--method"};
        args += methodAndArgs;
        p.start("gdbus", args);
        GdbusResult r;
        if (!p.waitForStarted(5000))
            return r;
        // The server answers from this thread's event loop, so keep it running.
        spinUntil([&] { return p.state() == QProcess::NotRunning; });
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
};

TEST_F(LinkServerTest, PokesReachTheCallbackAndRequestReadsTheText)
{
    QStringList poked;
    LinkServer server([&](const QString &t) { poked << t; }, [] { return QStringLiteral("current text"); });
    ASSERT_TRUE(server.start(name, bus->server())) << server.errorText().toStdString();

    QDBusMessage reply = call("Poke", {"Linkbox", "/scan/a.tif page=3,Invoice 17"});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The reply may reach the peer before the callback has run, so the count is waited for and not
    // read at once.
    ASSERT_TRUE(spinUntil([&] { return poked.size() == 1; }));
    EXPECT_EQ(poked[0], "/scan/a.tif page=3,Invoice 17");

    // The item is matched without case; the text goes through untouched.
    call("Poke", {"LINKBOX", "/a.tif\r\n/b.tif"});
    ASSERT_TRUE(spinUntil([&] { return poked.size() == 2; }));
    EXPECT_EQ(poked[1], "/a.tif\r\n/b.tif");

    reply = call("Request", {"linkbox"});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(reply.arguments().value(0).toString(), "current text");

    // "Linkbox2" begins with the valid item, so a match on the beginning alone would let it
    // through. Both methods must answer with an error; Poke gets a second argument because it also
    // carries a text.
    for (const char *method : {"Poke", "Request"}) {
        QVariantList args{"Linkbox2"};
        if (QString(method) == "Poke")
            args << "x";
        reply = call(method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method;
        EXPECT_EQ(reply.errorName(), LinkServer::kUnknownItemError) << method;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(poked.size(), 2);
}

TEST_F(LinkServerTest, GdbusPokeCarriesACommandThroughLinkboxToTheWindow)
{
    if (QStandardPaths::findExecutable("gdbus").isEmpty())
        GTEST_SKIP() << "gdbus is not installed";
    // The whole way is set up here: a poke puts its text into the box, the handler bound to the
    // box runs it as a command, and the window shows the page.
    integration::bindLinkHandler(master->linkbox());
    auto server = integration::makeLinkboxServer(master->linkbox());
    ASSERT_TRUE(server->start(name, bus->server())) << server->errorText().toStdString();

    const QString file = tiff("a.tif", 4);
    const QString command = file + " page=3,Invoice 17";
    GdbusResult r = gdbus({"org.lumeno.Link.Poke", "Linkbox", command});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(spinUntil([&] { return caption() == "Invoice 17 Page 3 of 4"; })) << caption().toStdString();
    EXPECT_EQ(shell::appState().link.LastLinkText, command);

    // The handler emptied the box again.
    r = gdbus({"org.lumeno.Link.Request", "Linkbox"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // gdbus prints a reply as a tuple, so one empty string reads "('',)".
    EXPECT_EQ(r.out.trimmed(), "('',)");

    r = gdbus({"org.lumeno.Link.Poke", "Topic", command});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(LinkServer::kUnknownItemError)) << r.err.toStdString();
}

TEST_F(LinkServerTest, ASecondServerQueuesForTheNameAndTakesItOverWhenTheFirstEnds)
{
    int firstPokes = 0, secondPokes = 0;
    auto first = std::make_unique<LinkServer>([&](const QString &) { ++firstPokes; }, [] { return QString(); });
    ASSERT_TRUE(first->start(name, bus->server()));
    EXPECT_TRUE(first->ownsName());
    LinkServer second([&](const QString &) { ++secondPokes; }, [] { return QString(); });
    // The second server sits on the peer's connection, because a bus name is owned by a connection
    // and not by an object. Its start() succeeds although the name is taken; ownsName() tells
    // waiting from owning.
    ASSERT_TRUE(second.start(name, bus->peer())) << second.errorText().toStdString();
    EXPECT_FALSE(second.ownsName());
    call("Poke", {"Linkbox", "x"});
    EXPECT_TRUE(spinUntil([&] { return firstPokes == 1; }));

    // The first viewer ends: the name passes to the one waiting.
    first.reset();
    // News of the change of owner needs the event loop, so it is waited for before the next poke
    // is sent.
    EXPECT_TRUE(spinUntil([&] { return second.ownsName(); }));
    call("Poke", {"Linkbox", "y"});
    EXPECT_TRUE(spinUntil([&] { return secondPokes == 1; }));
    EXPECT_EQ(firstPokes, 1);

    // Without a bus the server reports why and does not run.
    LinkServer none([](const QString &) {}, [] { return QString(); });
    EXPECT_FALSE(none.start(name, QDBusConnection(QStringLiteral("no-such-connection"))));
    EXPECT_FALSE(none.isRunning());
    EXPECT_FALSE(none.errorText().isEmpty());
}

TEST(LinkServerName, IsTheProgramNameUnderOrgLumeno)
{
    // The last part is the name of the running program, so this holds only while the test program
    // is called test_integration.
    EXPECT_EQ(LinkServer::defaultServiceName(), "org.lumeno.test_integration");
}

} // namespace
