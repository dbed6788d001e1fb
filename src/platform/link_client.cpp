/*
 * Sends texts to another program over D-Bus, after checking that the program can be addressed and
 * is present. Setting the manual mode splits the topic into a bus name and an object path,
 * validates both and stores them; poke() then uses the stored pair. A topic changed later
 * therefore takes effect only when the mode is set again, whereas the item is read afresh for each
 * poke.
 */
#include "platform/link_client.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

namespace platform {

namespace {

[[noreturn]] void fail(const QString &why)
{
    throw LinkClientError(why.toStdString());
}

bool isPathElement(QStringView e)
{
    if (e.isEmpty())
        return false;
    // isLetterOrNumber() also accepts letters outside ASCII, which D-Bus does not allow in paths,
    // hence the limit of 128.
    for (QChar c : e)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

// "/" alone, or elements of letters, digits and "_" after each "/".
bool isObjectPath(const QString &path)
{
    if (path == u"/")
        return true;
    if (!path.startsWith(u'/'))
        return false;
    // Empty elements are refused, so "/a/" and "/a//b" both fail.
    for (QStringView e : QStringView(path).mid(1).split(u'/'))
        if (!isPathElement(e))
            return false;
    return true;
}

// A well-known bus name: two or more elements of letters, digits, "_" and
// "-", none starting with a digit; or a unique name (":1.42").
bool isBusName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    const bool unique = name.startsWith(u':');
    const QList<QStringView> parts = QStringView(name).mid(unique ? 1 : 0).split(u'.');
    if (parts.size() < 2)
        return false;
    for (QStringView e : parts) {
        // Only unique names may have elements that start with a digit: ":1.42" passes, "org.2x"
        // does not.
        if (e.isEmpty() || (!unique && e.front().isDigit()))
            return false;
        for (QChar c : e)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-')
                return false;
    }
    return true;
}

} // namespace

LinkClient::LinkClient(QDBusConnection bus, int timeoutMs) : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

void LinkClient::setLinkMode(Mode mode)
{
    if (mode == Mode::None) {
        mode_ = Mode::None;
        return;
    }
    // Dropped before the checks, so a failed attempt also ends a link that was working.
    mode_ = Mode::None;
    // The first bar splits the topic: "org.example.App|doc/view" gives that bus name and the path
    // "/doc/view".
    const qsizetype bar = topic_.indexOf(u'|');
    if (bar < 0)
        fail(QStringLiteral("The link topic \"%1\" does not name an application and a topic").arg(topic_));
    const QString service = topic_.left(bar);
    const QString path = u'/' + topic_.mid(bar + 1);
    if (!isBusName(service))
        fail(QStringLiteral("\"%1\" is not a valid application name for a link").arg(service));
    if (!isObjectPath(path))
        fail(QStringLiteral("\"%1\" is not a valid link topic").arg(topic_.mid(bar + 1)));
    // Must precede the next call, because interface() is null without a connection.
    if (!bus_.isConnected())
        fail(QStringLiteral("No session bus: cannot link to %1").arg(service));
    const auto owned = bus_.interface()->isServiceRegistered(service);
    if (!owned.isValid() || !owned.value())
        fail(QStringLiteral("No application responded to the link %1").arg(topic_));
    service_ = service;
    path_ = path;
    mode_ = Mode::Manual;
}

void LinkClient::poke(const QString &text)
{
    if (mode_ != Mode::Manual)
        fail(QStringLiteral("The link to %1 is not set up").arg(topic_));
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, kInterface, QStringLiteral("Poke"));
    call << item_ << text;
    // Blocks the calling thread until the peer answers or the timeout passes; a timeout also
    // arrives as an error message. The mode stays Manual after a failure, so another poke may
    // follow.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() == QDBusMessage::ErrorMessage)
        fail(QStringLiteral("%1 refused the poke to %2: %3").arg(topic_, item_, reply.errorMessage()));
}

} // namespace platform
