#include "platform/link_server.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMetaObject>
#include <cstdio>

#include "platform/app_directory.h"

namespace platform {

namespace {

// The calls beside the link, on an object of their own so the link's
// interface stays as its peers know it.
class ViewerCalls : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumeno.Viewer")
public:
    // The handler must not be empty, because OpenFiles() calls it without a test; start() creates
    // this object only when one is set.
    explicit ViewerCalls(LinkServer::OpenFilesHandler onOpenFiles) : onOpenFiles_(std::move(onOpenFiles)) {}

public Q_SLOTS:
    // Delivered from the event loop after the reply, as the pokes are.
    Q_SCRIPTABLE void OpenFiles(const QStringList &paths)
    {
        // The paths are captured by value because the call outlives this function. With this
        // object as context, a queued call is dropped if stop() destroys the object first.
        QMetaObject::invokeMethod(
            this, [this, paths] { onOpenFiles_(paths); }, Qt::QueuedConnection);
    }

private:
    LinkServer::OpenFilesHandler onOpenFiles_;
};

// Makes one blocking call of at most 10 seconds. Anything but a normal reply counts as failure, a
// timeout included; why may be null and is written only on failure.
bool callOwner(const QString &serviceName, const QDBusConnection &bus, const QString &path, const QString &interface,
               const QString &method, const QVariantList &args, QString *why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    call.setArguments(args);
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (why)
        *why = reply.errorMessage();
    return false;
}

} // namespace

// The empty connection name gives a bus_ that is not connected, as a placeholder until start()
// assigns the real one.
LinkServer::LinkServer(PokeHandler onPoke, RequestHandler onRequest, QObject *parent)
    : QObject(parent), onPoke_(std::move(onPoke)), onRequest_(std::move(onRequest)), bus_(QString())
{}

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
        const bool ok =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!ok)
            c = u'_';
    }
    // A program called "3d view.er" first becomes "3d_view_er" and then, because of the leading
    // digit, "_3d_view_er".
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(u'_');
    return QStringLiteral("org.lumeno.") + name;
}

// Gives up any running link first, even if the new start then fails. The objects are registered
// before the name is requested, so whoever sees the name also finds them. running_ is set only at
// the end, so the failure paths undo their own registrations.
bool LinkServer::start(const QString &serviceName, const QDBusConnection &bus)
{
    stop();
    error_.clear();
    bus_ = bus;
    serviceName_ = serviceName;
    if (!bus_.isConnected()) {
        error_ =
            QStringLiteral("No session bus: the command link is not available (%1)").arg(bus_.lastError().message());
        return false;
    }
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        error_ =
            QStringLiteral("Cannot offer %1 on the session bus: the command link is not available").arg(kObjectPath);
        return false;
    }
    if (onOpenFiles_) {
        viewer_ = std::make_unique<ViewerCalls>(onOpenFiles_);
        // Failing to offer this second object is not fatal: it is dropped and the link starts
        // without it.
        if (!bus_.registerObject(kViewerPath, viewer_.get(), QDBusConnection::ExportScriptableSlots))
            viewer_.reset();
    }
    // A viewer that finds the name taken waits in the bus's queue for it:
    // when the owner ends, the name passes on and the link stays reachable.
    const auto reply = bus_.interface()->registerService(serviceName, QDBusConnectionInterface::QueueService,
                                                         QDBusConnectionInterface::AllowReplacement);
    // Being queued counts as success; ownsName() tells the two cases apart.
    if (!reply.isValid()
        || (reply.value() != QDBusConnectionInterface::ServiceRegistered
            && reply.value() != QDBusConnectionInterface::ServiceQueued)) {
        error_ = QStringLiteral("Cannot take the bus name %1: the command link is not available (%2)")
                     .arg(serviceName, reply.error().message());
        bus_.unregisterObject(kObjectPath);
        if (viewer_)
            bus_.unregisterObject(kViewerPath);
        viewer_.reset();
        return false;
    }
    running_ = true;
    return true;
}

bool LinkServer::start()
{
    if (!start(defaultServiceName(), QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "%s\n", qPrintable(error_));
        return false;
    }
    if (!ownsName())
        std::fprintf(stderr,
                     "Another viewer holds the bus name %s: this one takes over the command link when it ends\n",
                     qPrintable(serviceName_));
    return true;
}

void LinkServer::stop()
{
    // Makes repeated calls harmless, as when the destructor follows an explicit stop.
    if (!running_)
        return;
    // The name goes first, so new calls no longer reach this process by it; viewer_ is
    // unregistered before it is destroyed.
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(kObjectPath);
    if (viewer_)
        bus_.unregisterObject(kViewerPath);
    viewer_.reset();
    running_ = false;
}

// Asks the bus each time instead of remembering the answer, since a queued server becomes the
// owner without any call of its own. The owner is reported as a unique name, hence the comparison
// with baseService().
bool LinkServer::ownsName() const
{
    if (!running_ || !bus_.isConnected())
        return false;
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(serviceName_);
    return owner.isValid() && owner.value() == bus_.baseService();
}

// nullopt means that there is no bus or no owner; 0 means that an owner was found but its process
// id could not be read, for instance because it ended between the two calls.
std::optional<qint64> LinkServer::ownerProcess(const QString &serviceName, const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(serviceName);
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    const QDBusReply<uint> pid = bus.interface()->servicePid(serviceName);
    return pid.isValid() ? std::optional<qint64>(pid.value()) : std::optional<qint64>(0);
}

bool LinkServer::pokeOwner(const QString &serviceName, const QDBusConnection &bus, const QString &text, QString *why)
{
    return callOwner(serviceName, bus, kObjectPath, kInterface, QStringLiteral("Poke"), {kItem, text}, why);
}

// Uses a Request as a probe and discards the answer: success shows that the owner is still
// answering calls, not merely holding the name.
bool LinkServer::reachOwner(const QString &serviceName, const QDBusConnection &bus, QString *why)
{
    return callOwner(serviceName, bus, kObjectPath, kInterface, QStringLiteral("Request"), {kItem}, why);
}

bool LinkServer::openFilesInOwner(const QString &serviceName, const QDBusConnection &bus, const QStringList &paths,
                                  QString *why)
{
    // The QVariant wraps the whole list, so it travels as one string-array argument.
    return callOwner(serviceName, bus, kViewerPath, kViewerInterface, QStringLiteral("OpenFiles"), {QVariant(paths)},
                     why);
}

bool LinkServer::checkItem(const QString &item)
{
    if (item.compare(kItem, Qt::CaseInsensitive) == 0)
        return true;
    // An error reply is possible only while a D-Bus call is being served; a direct call in this
    // process just gets false. Once it is sent, the slot's own return value is not sent as a
    // reply.
    if (calledFromDBus())
        sendErrorReply(kUnknownItemError, QStringLiteral("No item \"%1\"; the link offers \"%2\"").arg(item, kItem));
    return false;
}

// A normal reply means that the text was accepted, not that it was handled. Without a handler the
// text is dropped and the caller still gets a normal reply.
void LinkServer::Poke(const QString &item, const QString &text)
{
    if (!checkItem(item) || !onPoke_)
        return;
    QMetaObject::invokeMethod(
        this, [this, text] { onPoke_(text); }, Qt::QueuedConnection);
}

// The handler runs while the caller waits, so a slow one can run into the caller's timeout.
// Without a handler the answer is an empty string.
QString LinkServer::Request(const QString &item)
{
    if (!checkItem(item))
        return QString();
    return onRequest_ ? onRequest_() : QString();
}

int LinkServer::Find(const QString &path, const QString &terms, int timeoutMs, QList<int> &pages)
{
    pages.clear();
    if (!calledFromDBus())
        return 0;
    setDelayedReply(true);
    const FindReply reply(connection(), message());
    if (!onFind_) {
        reply.fail(kNoTextError, QStringLiteral("This viewer cannot find text"));
        return 0;
    }
    // Opening the file may take a while or ask a question: not inside the call.
    QMetaObject::invokeMethod(
        this, [this, path, terms, timeoutMs, reply] { onFind_(path, terms, timeoutMs, reply); }, Qt::QueuedConnection);
    return 0;
}

struct FindReply::State {
    QDBusConnection bus{QString()};
    QDBusMessage call;
    bool sent = false;
    ~State()
    {
        if (!sent)
            bus.send(call.createErrorReply(LinkServer::kNoTextError, QStringLiteral("The find was given up")));
    }
};

FindReply::FindReply(const QDBusConnection &bus, const QDBusMessage &call) : state_(std::make_shared<State>())
{
    state_->bus = bus;
    state_->call = call;
}

bool FindReply::pending() const
{
    return state_ && !state_->sent;
}

void FindReply::answer(int count, const QList<int> &pages) const
{
    if (!pending())
        return;
    state_->sent = true;
    QDBusMessage reply = state_->call.createReply();
    reply << count << QVariant::fromValue(pages);
    state_->bus.send(reply);
}

void FindReply::fail(const QString &errorName, const QString &text) const
{
    if (!pending())
        return;
    state_->sent = true;
    state_->bus.send(state_->call.createErrorReply(errorName, text));
}

} // namespace platform

#include "link_server.moc"
