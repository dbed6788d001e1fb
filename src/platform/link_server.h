#pragma once
// The command link's transport: a D-Bus object on the session bus through
// which a database program delivers command texts to the master window.
//
//   bus name   org.lumeno.<program name>
//   object     /Linkform
//   interface  org.lumeno.Link
//   Poke(s item, s text)   item "Linkbox" (any case): the text is delivered
//   Request(s item) -> s   item "Linkbox" (any case): the current text
//
// Any other item is answered with a D-Bus error. The server knows nothing of
// the windows: it hands each valid poke to a callback and asks another one
// for the text that Request returns.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

namespace platform {

class LinkServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumeno.Link")
public:
    using PokeHandler = std::function<void(const QString &text)>;
    using RequestHandler = std::function<QString()>;

    static inline const QString kInterface = QStringLiteral("org.lumeno.Link");
    static inline const QString kObjectPath = QStringLiteral("/Linkform");
    static inline const QString kItem = QStringLiteral("Linkbox");
    static inline const QString kUnknownItemError = QStringLiteral("org.lumeno.Link.Error.UnknownItem");

    LinkServer(PokeHandler onPoke, RequestHandler onRequest, QObject *parent = nullptr);
    ~LinkServer() override;

    // "org.lumeno." + the program file's name, with characters a bus name
    // cannot hold replaced by "_".
    static QString defaultServiceName();

    // Offers the object and takes the name on the bus. Returns false when
    // there is no bus or the name is taken; errorText() then says why. The
    // program goes on without the link in that case.
    bool start(const QString &serviceName, const QDBusConnection &bus);
    // The session bus under defaultServiceName(); a failure is written to
    // the standard error stream.
    bool start();
    void stop();

    bool isRunning() const { return running_; }
    QString serviceName() const { return serviceName_; }
    QString errorText() const { return error_; }

public Q_SLOTS:
    // The pokes are delivered after the reply, from the event loop, so a
    // peer is never held while the viewer loads a file or shows a box.
    Q_SCRIPTABLE void Poke(const QString &item, const QString &text);
    Q_SCRIPTABLE QString Request(const QString &item);

private:
    bool checkItem(const QString &item);

    PokeHandler onPoke_;
    RequestHandler onRequest_;
    QDBusConnection bus_;
    QString serviceName_;
    QString error_;
    bool running_ = false;
};

} // namespace platform
