#include "integration/edit_query.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>

#include "platform/dialogs.h"
#include "platform/keystrokes.h"
#include "platform/link_client.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"

using platform::tryStep;

namespace integration {

namespace {

const QString kEditMarker = QStringLiteral("#E#");

// Linkbox2 shows what the link is set to, as the client box of the link.
void showLinkState(QLineEdit *box, const platform::LinkClient &link)
{
    if (!box)
        return;
    box->setProperty("LinkTopic", link.linkTopic());
    box->setProperty("LinkItem", link.linkItem());
    box->setProperty("LinkMode", link.linkMode() == platform::LinkClient::Mode::Manual ? 2 : 0);
}

void pokeOverLink(const QString &topic, const QString &item, const QString &path)
{
    MasterWindow *master = viewer::imageWindowHost();
    QLineEdit *box = master ? master->linkbox2() : nullptr;
    platform::LinkClient link;
    try {
        link.setLinkMode(platform::LinkClient::Mode::None);
        link.setLinkTopic(topic);
        link.setLinkItem(item);
        link.setLinkMode(platform::LinkClient::Mode::Manual);
        showLinkState(box, link);
        if (box)
            box->setText(path);
        link.poke(path);
        link.setLinkMode(platform::LinkClient::Mode::None);
        showLinkState(box, link);
    } catch (const std::exception &e) {
        link.setLinkMode(platform::LinkClient::Mode::None);
        showLinkState(box, link);
        QCoreApplication::processEvents();
        platform::dialogs().beep();
        platform::dialogs().message(QString::fromUtf8(e.what()), platform::kProgramTitle, platform::Icon::Exclamation,
                                    platform::Buttons::Ok);
    }
}

void handOverByKeystrokes(const QString &topic, const QString &item, const QString &keys, const QString &path,
                          bool validImage)
{
    tryStep([&] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(validImage ? kEditMarker + path : kEditMarker);
    });
    QCoreApplication::processEvents();

    platform::Desktop &desktop = platform::desktop();
    if (!desktop.activateWindow(item)) {
        if (!desktop.startProgram(topic)) {
            platform::dialogs().message(QStringLiteral("Cannot open ") + topic, platform::kProgramTitle,
                                        platform::Icon::Exclamation, platform::Buttons::Ok);
            return;
        }
        // Keys typed before the new program has a window would land in
        // whatever window is in front, the viewer itself among them.
        if (!desktop.waitForStartedWindow(item))
            return;
    }
    tryStep([&] { desktop.sendKeys(keys); });
}

} // namespace

QString stripPathPrefix(const QString &path, const QString &prefix)
{
    if (!prefix.isEmpty() && path.startsWith(prefix, Qt::CaseInsensitive))
        return path.mid(prefix.size());
    return path;
}

// Copies, not references to the settings: the hand-off lets events run while
// it waits for the program, and the Setup dialog may change them meanwhile.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void handOffToProgram(ImageWindow *w, QString topic, QString item, QString keys)
{
    QString path = w ? w->view()->ImageFile() : QString();
    // A window without a valid image hands over the marker alone.
    const bool validImage = w && w->view()->ErrCode() == 0;
    path = stripPathPrefix(path, shell::settings().PathPrefix);

    if (topic.contains(u'|'))
        pokeOverLink(topic, item, path);
    else
        handOverByKeystrokes(topic, item, keys, path, validImage);
}

void HandOffToEdit(ImageWindow *w)
{
    const shell::AppSettings &s = shell::settings();
    handOffToProgram(w, s.EditTopic, s.EditItem, s.EditSendKeys);
}

void HandOffToQuery(ImageWindow *w)
{
    const shell::AppSettings &s = shell::settings();
    handOffToProgram(w, s.QueryTopic, s.QueryItem, s.QuerySendKeys);
}

} // namespace integration
