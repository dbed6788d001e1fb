#include "platform/link_server.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QMetaObject>
#include <cstdio>

#include "platform/app_directory.h"

namespace platform {

LinkServer::LinkServer(PokeHandler onPoke, RequestHandler onRequest, QObject *parent)
    : QObject(parent), onPoke_(std::move(onPoke)), onRequest_(std::move(onRequest)),
      bus_(QString())
{
}

LinkServer::~LinkServer()
{
    stop();
}

QString LinkServer::defaultServiceName()
{
    // A bus name element holds only letters, digits, "_" and "-", and does
    // not start with a digit.
    QString name = programName();
    for (QChar &c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!ok)
            c = u'_';
    }
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(u'_');
    return QStringLiteral("org.lumeno.") + name;
}

bool LinkServer::start(const QString &serviceName, const QDBusConnection &bus)
{
    stop();
    error_.clear();
    bus_ = bus;
    serviceName_ = serviceName;
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("No session bus: the command link is not available (%1)")
                     .arg(bus_.lastError().message());
        return false;
    }
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        error_ = QStringLiteral("Cannot offer %1 on the session bus: the command link is not available")
                     .arg(kObjectPath);
        return false;
    }
    // A second viewer must not take over the first one's link.
    const auto reply = bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        error_ = QStringLiteral("The bus name %1 is taken: the command link is not available").arg(serviceName);
        bus_.unregisterObject(kObjectPath);
        return false;
    }
    running_ = true;
    return true;
}

bool LinkServer::start()
{
    if (start(defaultServiceName(), QDBusConnection::sessionBus()))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(error_));
    return false;
}

void LinkServer::stop()
{
    if (!running_)
        return;
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(kObjectPath);
    running_ = false;
}

bool LinkServer::checkItem(const QString &item)
{
    if (item.compare(kItem, Qt::CaseInsensitive) == 0)
        return true;
    if (calledFromDBus())
        sendErrorReply(kUnknownItemError, QStringLiteral("No item \"%1\"; the link offers \"%2\"").arg(item, kItem));
    return false;
}

void LinkServer::Poke(const QString &item, const QString &text)
{
    if (!checkItem(item) || !onPoke_)
        return;
    QMetaObject::invokeMethod(
        this, [this, text] { onPoke_(text); }, Qt::QueuedConnection);
}

QString LinkServer::Request(const QString &item)
{
    if (!checkItem(item))
        return QString();
    return onRequest_ ? onRequest_() : QString();
}

} // namespace platform
