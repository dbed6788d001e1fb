#pragma once
// A D-Bus bus for tests of the command link: the session bus of the test
// run, or else a private bus started here, with a second connection that
// plays the database. Header-only, as window_test.h.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

namespace fixtures {

// The session bus of the test run, or else a private bus started here.
class TestBus {
public:
    TestBus()
    {
        if (QDBusConnection::sessionBus().isConnected()) {
            address_ = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
            if (!address_.isEmpty()) {
                server_ = QDBusConnection::sessionBus();
                peer_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "lumeno-test-peer");
                return;
            }
        }
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            return;
        QProcess daemon;
        daemon.start("dbus-daemon", {"--session", "--print-address=1", "--print-pid=1", "--fork"});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return;
        const QStringList out = QString::fromLocal8Bit(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (out.size() < 2)
            return;
        address_ = out[0].trimmed();
        daemonPid_ = out[1].trimmed().toLongLong();
        server_ = QDBusConnection::connectToBus(address_, "lumeno-test-server");
        peer_ = QDBusConnection::connectToBus(address_, "lumeno-test-peer");
    }
    ~TestBus()
    {
        QDBusConnection::disconnectFromBus("lumeno-test-peer");
        QDBusConnection::disconnectFromBus("lumeno-test-server");
        if (daemonPid_ > 0)
            QProcess::execute("kill", {QString::number(daemonPid_)});
    }
    bool ok() const { return server_.isConnected() && peer_.isConnected(); }
    QString address() const { return address_; }
    const QDBusConnection &server() const { return server_; }
    const QDBusConnection &peer() const { return peer_; }

private:
    QString address_;
    qint64 daemonPid_ = 0;
    QDBusConnection server_{QString()};
    QDBusConnection peer_{QString()};
};

// Runs the event loop until the condition holds or the time has passed.
template <typename F> bool spinUntil(F &&done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace fixtures
