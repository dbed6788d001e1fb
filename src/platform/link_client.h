#pragma once
// The client side of a program link: pokes a text to an item of another
// program's link topic, over the session bus. A topic is "application|topic":
// the application is the peer's bus name, the topic its object path without
// the leading "/". The peer offers Poke(s item, s text) on org.lumeno.Link,
// as the viewer's own link does.
#include <QDBusConnection>
#include <QString>

#include <stdexcept>

namespace platform {

// A link that cannot be set up or a poke the peer refused; what() says why.
class LinkClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LinkClient {
public:
    enum class Mode { None, Manual };

    static inline const QString kInterface = QStringLiteral("org.lumeno.Link");

    explicit LinkClient(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 5000);

    void setLinkTopic(const QString &topic) { topic_ = topic; }
    void setLinkItem(const QString &item) { item_ = item; }
    QString linkTopic() const { return topic_; }
    QString linkItem() const { return item_; }

    // Manual: checks the topic and that the peer is on the bus, and throws
    // LinkClientError when it is not; the mode stays None then. None never fails.
    void setLinkMode(Mode mode);
    Mode linkMode() const { return mode_; }

    // Delivers the text to the item; needs the manual mode. Throws LinkClientError.
    void poke(const QString &text);

private:
    QDBusConnection bus_;
    int timeoutMs_;
    QString topic_, item_;
    QString service_, path_;
    Mode mode_ = Mode::None;
};

} // namespace platform
