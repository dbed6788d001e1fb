#pragma once
// The command link's transport: a D-Bus object on the session bus through
// which a database program delivers command texts to the master window.
//
//   bus name   org.lumeno.<program name>
//   object     /Linkform
//   interface  org.lumeno.Link
//   Poke(s item, s text)   item "Linkbox" (any case): the text is delivered
//   Request(s item) -> s   item "Linkbox" (any case): the current text
//   Find(s path, s terms, i timeout_ms) -> (i count, ai pages)
//                          the file shown and its hits marked; answered
//                          later, once every page has text (see FindReply)
//
// Any other item is answered with a D-Bus error. The server knows nothing of
// the windows: it hands each valid poke to a callback and asks another one
// for the text that Request returns.
//
// Beside the link, for a second start of the program that hands its work to
// the viewer already running:
//
//   object     /Viewer
//   interface  org.lumeno.Viewer
//   OpenFiles(as paths)    each file in its own image window
//
// One viewer owns the name; a further one queues for it and takes the link
// over when the owner ends, so the database can always reach a viewer.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The answer to one Find call, sent when the viewer has it rather than from
// inside the call, so the interface thread never waits for page texts. The
// first answer or failure is sent; later ones are dropped. A reply that is
// dropped unanswered (the viewer gives up on it) fails the call.
class FindReply {
public:
    FindReply() = default;
    FindReply(const QDBusConnection &bus, const QDBusMessage &call);

    void answer(int count, const QList<int> &pages) const;
    void fail(const QString &errorName, const QString &text) const;
    bool pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class LinkServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumeno.Link")
public:
    using PokeHandler = std::function<void(const QString &text)>;
    using RequestHandler = std::function<QString()>;
    using OpenFilesHandler = std::function<void(const QStringList &paths)>;
    using FindHandler =
        std::function<void(const QString &path, const QString &terms, int timeoutMs, const FindReply &reply)>;

    static inline const QString kInterface = QStringLiteral("org.lumeno.Link");
    static inline const QString kObjectPath = QStringLiteral("/Linkform");
    static inline const QString kItem = QStringLiteral("Linkbox");
    static inline const QString kUnknownItemError = QStringLiteral("org.lumeno.Link.Error.UnknownItem");
    // Find's failures: empty terms, a file that cannot be shown, page texts
    // not ready in time or missing.
    static inline const QString kInvalidArgsError = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    static inline const QString kCannotReadError = QStringLiteral("org.lumeno.Link.Error.CannotRead");
    static inline const QString kTimeoutError = QStringLiteral("org.lumeno.Link.Error.Timeout");
    static inline const QString kNoTextError = QStringLiteral("org.lumeno.Link.Error.NoText");
    static inline const QString kViewerInterface = QStringLiteral("org.lumeno.Viewer");
    static inline const QString kViewerPath = QStringLiteral("/Viewer");

    LinkServer(PokeHandler onPoke, RequestHandler onRequest, QObject *parent = nullptr);
    ~LinkServer() override;

    // "org.lumeno." + the program file's name, with characters a bus name
    // cannot hold replaced by "_".
    static QString defaultServiceName();

    // Receives the files a second start of the program hands over; set
    // before start().
    void setOpenFilesHandler(OpenFilesHandler onOpenFiles) { onOpenFiles_ = std::move(onOpenFiles); }
    // Carries Find calls out, from the event loop after the call arrived;
    // without one, Find answers with an error.
    void setFindHandler(FindHandler onFind) { onFind_ = std::move(onFind); }

    // Offers the objects and takes the name on the bus, or queues for it
    // when another viewer holds it (see ownsName()). Returns false when there
    // is no bus; errorText() then says why. The program goes on without the
    // link in that case.
    bool start(const QString &serviceName, const QDBusConnection &bus);
    // The session bus under defaultServiceName(); a failure, or a wait for
    // the name, is written to the standard error stream.
    bool start();
    void stop();

    bool isRunning() const { return running_; }
    // Whether the name is this server's now, so pokes to it arrive here.
    bool ownsName() const;
    QString serviceName() const { return serviceName_; }
    QString errorText() const { return error_; }

public Q_SLOTS:
    // The pokes are delivered after the reply, from the event loop, so a
    // peer is never held while the viewer loads a file or shows a box.
    Q_SCRIPTABLE void Poke(const QString &item, const QString &text);
    Q_SCRIPTABLE QString Request(const QString &item);
    // The hit count; the pages with hits (from 1) in `pages`. The reply is
    // delayed: see FindReply.
    Q_SCRIPTABLE int Find(const QString &path, const QString &terms, int timeoutMs, QList<int> &pages);

    // The second start's side: the process of the viewer that owns the name,
    // when one does.
    static std::optional<qint64> ownerProcess(const QString &serviceName, const QDBusConnection &bus);
    // Hands a command text (as a poke) or files to the viewer that owns the
    // name. False, with the reason in `why`, when none took it.
    static bool pokeOwner(const QString &serviceName, const QDBusConnection &bus, const QString &text,
                          QString *why = nullptr);
    // Whether the owner answers at all (a Request of the link's text).
    static bool reachOwner(const QString &serviceName, const QDBusConnection &bus, QString *why = nullptr);
    static bool openFilesInOwner(const QString &serviceName, const QDBusConnection &bus, const QStringList &paths,
                                 QString *why = nullptr);

private:
    bool checkItem(const QString &item);

    PokeHandler onPoke_;
    RequestHandler onRequest_;
    OpenFilesHandler onOpenFiles_;
    FindHandler onFind_;
    std::unique_ptr<QObject> viewer_;
    QDBusConnection bus_;
    QString serviceName_;
    QString error_;
    bool running_ = false;
};

} // namespace platform
