/*
 * Finds the program's HTML help file, shows it in a single reused text browser window, and
 * supplies the texts of two information boxes. F1 reaches an application-wide event filter, which
 * calls showHelpContents; that takes the first existing path from helpFileCandidates and hands it
 * to showHelpFile. The window is held in g_helpWindow, which the functions here share.
 * installHelpKey must have run before F1 has this effect.
 */
#include "help/help.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>

#include "platform/app_directory.h"
#include "platform/dialogs.h"
#include "platform/keystrokes.h"
#include "shell/app_state.h"
#include "viewer/image_windows.h"

namespace help {

namespace {

// Becomes null by itself when the window is deleted on closing, so a null test is enough to know
// whether help is open.
QPointer<QTextBrowser> g_helpWindow;

// The name the repository's help file has, whatever the program is called.
const QString kShippedName = QStringLiteral("lumeno.html");

class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // An application-wide filter also sees events sent to objects that are not widgets, such
        // as QWindow. Those pass on, and the key is handled when it reaches a widget.
        QWidget *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        showHelpContents(w);
        return true;
    }
};

} // namespace

QStringList helpFileCandidates()
{
    const QString own = platform::programName() + QStringLiteral(".html");
    QStringList out;
    // Paths are cleaned before they are compared, so two spellings of one path give a single entry
    // and the first position wins.
    auto add = [&out](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        if (!out.contains(clean))
            out << clean;
    };
    // Joined without a separator, so AppDirectory must end in one.
    add(shell::appState().program.AppDirectory + own);
    const QString exeDir = QCoreApplication::applicationDirPath();
    add(exeDir + u'/' + own);
    // An installed program: PREFIX/share/lumeno/ beside PREFIX/bin/.
    const QString installed = platform::installedDataDirectory();
    if (!installed.isEmpty()) {
        add(installed + own);
        add(installed + kShippedName);
    }
    // A build tree inside the source tree: the repository's help folder is
    // one to four levels up.
    QDir up(exeDir);
    // Level 0 is the program's own directory and levels 1 to 4 are its parents; cdUp fails at the
    // root and ends the search early.
    for (int level = 0; level < 5; ++level) {
        add(up.filePath(QStringLiteral("help/") + own));
        add(up.filePath(QStringLiteral("help/") + kShippedName));
        if (!up.cdUp())
            break;
    }
    add(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../help/") + kShippedName);
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        add(dir + QStringLiteral("/lumeno/") + kShippedName);
    return out;
}

QString helpFilePath()
{
    for (const QString &path : helpFileCandidates())
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

namespace {

// A new help window: its usual size where the screen has room, always
// whole on the screen of its owner, title bar and frame included.
void placeOnScreen(QWidget *help, QWidget *owner)
{
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 720, 800);
    // The window manager's frame is not known before the window is shown.
    constexpr int kFrameAllowance = 64;
    // An available area of 1920 x 1080 gives 720 x 760; one of 600 x 500 gives 584 x 436. Neither
    // side goes below 200.
    const QSize size(std::min(720, std::max(200, avail.width() - 16)),
                     std::min(760, std::max(200, avail.height() - kFrameAllowance)));
    help->resize(size);
    // For 1920 x 1080 the offsets are (1920 - 720) / 2 = 600 and (1080 - 760 - 64) / 2 = 128. max
    // keeps the top left corner on the screen when the window is larger than the area.
    help->move(avail.left() + std::max(0, (avail.width() - size.width()) / 2),
               avail.top() + std::max(0, (avail.height() - size.height() - kFrameAllowance) / 2));
}

} // namespace

QTextBrowser *showHelpFile(const QString &path, QWidget *owner)
{
    // Opened just to prove that it can be read, before an open help window is touched.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    file.close();

    QWidget *window = owner ? owner->window() : nullptr;
    // Without this the help window would be made its own parent.
    if (g_helpWindow && g_helpWindow == window)
        window = g_helpWindow->parentWidget(); // F1 inside the help keeps its owner
    if (!g_helpWindow) {
        g_helpWindow = new QTextBrowser(window);
        g_helpWindow->setWindowFlag(Qt::Window);
        g_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        g_helpWindow->setObjectName(QStringLiteral("HelpWindow"));
        g_helpWindow->setOpenExternalLinks(true);
        placeOnScreen(g_helpWindow, window);
        // Escape closes it, as it closes the program's dialogs.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), g_helpWindow);
        QObject::connect(escape, &QShortcut::activated, g_helpWindow.data(), &QWidget::close);
    } else if (g_helpWindow->parentWidget() != window) {
        // setParent with window flags hides the window and can lose its place, so the geometry is
        // put back here and show() follows below.
        const QRect where = g_helpWindow->geometry();
        g_helpWindow->setParent(window, Qt::Window);
        g_helpWindow->setGeometry(where);
    }
    QTextBrowser *browser = g_helpWindow;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // reload() reads the file again, so changes made to it since the last time appear.
    if (browser->source() == url)
        browser->reload();
    else
        browser->setSource(url);
    // Cleared after loading, so Back cannot lead to pages from an earlier opening.
    browser->clearHistory();
    // The contents page is the top of the file.
    browser->verticalScrollBar()->setValue(0);
    const QString title = browser->documentTitle();
    browser->setWindowTitle(title.isEmpty() ? platform::kProgramTitle + QStringLiteral(" Help") : title);
    browser->show();
    browser->raise();
    browser->activateWindow();
    return browser;
}

QTextBrowser *showHelpContents(QWidget *owner)
{
    // When no candidate exists the path is empty and showHelpFile returns nullptr.
    return showHelpFile(helpFilePath(), owner);
}

QTextBrowser *helpWindow()
{
    return g_helpWindow;
}

void installHelpKey()
{
    static HelpKeyFilter *filter = nullptr;
    // A second call changes nothing, as two filters would be installed otherwise. Without an
    // application the pointer stays null, so a later call can still succeed.
    if (filter || !qApp)
        return;
    filter = new HelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

void sendHelpKey(QWidget *fallback)
{
    // Null when no widget of the program has the keyboard focus.
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = fallback;
    platform::postKeystrokes(target, u"{f1}");
}

QString techInfoText()
{
    const auto &s = shell::appState();
    return QStringLiteral("Application: ") + s.program.AppTitle + u' ' + s.program.AppVersionDate;
}

void showTechInfo()
{
    platform::dialogs().message(techInfoText(), QStringLiteral("TechInfo"), platform::Icon::Information,
                                platform::Buttons::Ok);
}

QString interfaceDebugText()
{
    return QStringLiteral("The DDE Linkbox has the following data: ") + shell::appState().link.LastLinkText
           + QStringLiteral("\r\nThe EXE COMMAND has the following parameter string: ") + viewer::programCommandLine();
}

void showInterfaceDebug()
{
    platform::dialogs().message(interfaceDebugText(), platform::kProgramTitle, platform::Icon::None,
                                platform::Buttons::Ok);
}

} // namespace help
