/*
 * Turns texts and file names from the link, the command line and the desktop into changes of the
 * image windows. A poked text goes through the Linkbox, whose change handler parses it into a
 * command and runs it; the command line skips the box, and files named by the desktop skip the
 * grammar as well. Failures travel as exceptions to the entry points, which show them or drop
 * them. Running a command lets events in, so boxes and windows may vanish midway and are held
 * through guarded pointers or fetched again. A single slot holds the command that waits for an
 * open message box.
 */
#include "integration/command_link.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "imaging/document.h"
#include "integration/query_list.h"
#include "platform/dialogs.h"
#include "platform/keystrokes.h"
#include "platform/link_server.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "viewer/app_services.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"

namespace integration {

namespace {

// The one command that waits for an open box to close.
struct WaitingCommand {
    // Becomes null when the box is destroyed during the wait; the waiting command is then dropped.
    QPointer<QLineEdit> linkbox;
    QString text;
    // True from the moment the callback is registered until it runs, so that a run of commands
    // registers only one.
    bool queued = false;
};
WaitingCommand g_waiting;

bool containsNoCase(QStringView text, QStringView word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

// Blanks, tabs and line feeds vanish from a number wherever they stand.
bool skippedInNumber(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Parsing only records a bad page number; it becomes an exception here, so each command decides
// what it has already changed by then.
void requireUsable(const FileCommand &c)
{
    if (!c.failure.isEmpty())
        throw LinkError(c.failure.toStdString());
}

void clearHandOffFiles(shell::AppState &s)
{
    // Refilling gives exactly kHandOffLines empty entries, so lines of an earlier, longer text
    // cannot linger and runCommand may store by index.
    s.handOff.HandOffFiles.assign(kHandOffLines, QString());
}

void endQueryBrowsing(shell::AppState &s)
{
    s.query.QueryBrowsing = false;
    s.query.QueryImageLast = 0;
    s.query.QueryImageIndex = 0;
}

} // namespace

// Builds a plain number text from the accepted characters and stops at the first one that does not
// fit. "1 2x" reads as 12, and "-3" as -3.
double pageClauseNumber(QStringView text)
{
    // Collect the characters that form the number, then convert them whole.
    std::string num;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Moves i past skipped characters, so after a match text[i] is the character just seen. At the
    // end it returns a null character, which fails every test below and ends the loops.
    auto peek = [&]() -> QChar {
        while (i < n && skippedInNumber(text[i]))
            ++i;
        return i < n ? text[i] : QChar();
    };
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };

    if (QChar c = peek(); c == u'+' || c == u'-') {
        num += char(c.unicode());
        ++i;
    }
    bool digits = false;
    while (isDigit(peek())) {
        num += char(text[i++].unicode());
        digits = true;
    }
    if (peek() == u'.') {
        num += '.';
        ++i;
        while (isDigit(peek())) {
            num += char(text[i++].unicode());
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // An exponent counts only when digits follow it.
    if (QChar e = peek(); e == u'e' || e == u'E' || e == u'd' || e == u'D') {
        const qsizetype save = i;
        ++i;
        std::string exp = "e";
        if (QChar sign = peek(); sign == u'+' || sign == u'-') {
            exp += char(sign.unicode());
            ++i;
        }
        bool expDigits = false;
        while (isDigit(peek())) {
            exp += char(text[i++].unicode());
            expDigits = true;
        }
        if (expDigits)
            num += exp;
        else
            i = save;
    }
    // A number too large for a double comes back infinite, which parseFileCommand refuses.
    return std::strtod(num.c_str(), nullptr);
}

// "a.tif page=3,Plan" gives path "a.tif", page 2 and title "Plan". Only the first comma divides
// the line, so later ones belong to the title.
FileCommand parseFileCommand(QStringView line)
{
    FileCommand c;
    const qsizetype comma = line.indexOf(u',');
    // Without a comma the whole line is the path, and a "page=" in it stays part of the name.
    if (comma < 0) {
        c.path = shell::trimBlanks(line);
        return c;
    }
    const QStringView filePart = line.left(comma);
    c.title = line.mid(comma + 1).toString();
    const qsizetype clause = filePart.indexOf(u"page=", 0, Qt::CaseSensitive);
    if (clause < 0) {
        c.path = shell::trimBlanks(filePart);
        return c;
    }
    c.path = shell::trimBlanks(filePart.left(clause));
    const double n = pageClauseNumber(filePart.mid(clause + 5));
    // Halves round to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5
    // becomes 4. Rounding comes before the range test, so 32767.4 still passes and 32767.5 does
    // not.
    const double r = std::isfinite(n) ? std::rint(n) : n;
    // The test must come before the conversion to int, which is undefined for a value that does
    // not fit.
    if (!std::isfinite(r) || r > std::numeric_limits<std::int16_t>::max()
        || r < std::numeric_limits<std::int16_t>::min()) {
        c.failure = QStringLiteral("Page number %1 is out of range").arg(shell::decimal(n));
        return c;
    }
    const int number = int(r);
    // Users count pages from 1. Zero and negative numbers within the range mean the first page.
    c.page = std::int16_t(number > 0 ? number - 1 : 0);
    return c;
}

// With prefix "/img/" and substitution "/mnt/", "abc.tif" becomes "/img/abc.tif" and then
// "/mnt/abc.tif". A substitution longer than the prefixed path replaces it whole.
QString rewritePathForLink(const QString &path, const QString &prefix, const QString &substitution)
{
    QString p = prefix.isEmpty() ? path : prefix + path;
    if (!substitution.isEmpty())
        p = substitution + p.mid(substitution.size());
    return p;
}

// The order matters: with the same prefix "/img/" and substitution "/mnt/", "abc.tif" becomes
// "/mnt/if" here and then "/img//mnt/if".
QString rewritePathForHandOff(const QString &path, const QString &prefix, const QString &substitution)
{
    QString p = path;
    if (!substitution.isEmpty())
        p = substitution + p.mid(substitution.size());
    if (!prefix.isEmpty())
        p = prefix + p;
    return p;
}

QString titleOrPath(const QString &title, const QString &path)
{
    return shell::trimBlanks(title).isEmpty() ? path : title;
}

QStringView withoutClosingLineFeeds(QStringView text)
{
    if (text.contains(u'\r'))
        return text;
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

bool isMultiLineText(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The result has at least one line, so callers may take the front. An ending at the very end of
// the text yields a last empty line: "a\r\n" gives "a" and "". Text beyond the last line kept is
// dropped.
std::vector<QString> splitCommandLines(QStringView text)
{
    // A text with carriage returns is cut as peers have always sent it: the
    // return and the character after it end a line. A text with none was
    // written with line feeds alone, and each of those ends a line.
    const bool returns = text.contains(u'\r');
    const QChar end = returns ? QChar(u'\r') : QChar(u'\n');
    const qsizetype endLength = returns ? 2 : 1;
    std::vector<QString> lines;
    QStringView rest = text;
    while (int(lines.size()) < kHandOffLines) {
        const qsizetype at = rest.indexOf(end);
        if (at < 0) {
            lines.push_back(rest.toString());
            break;
        }
        lines.push_back(rest.left(at).toString());
        // A carriage return may be the last character, with nothing after it to drop; the rest is
        // then empty.
        rest = at + endLength <= rest.size() ? rest.mid(at + endLength) : QStringView();
    }
    return lines;
}

LinkCommand parseLinkCommand(QStringView text, const QString &prefix, const QString &substitution)
{
    const QString trimmed = shell::trimBlanks(text);
    const QString t = withoutClosingLineFeeds(trimmed).toString();
    LinkCommand c;
    auto fileFrom = [&](QStringView line) {
        FileCommand f = parseFileCommand(line);
        // The rewriting comes before the title is filled in, so a missing title shows the
        // rewritten path.
        f.path = rewritePathForLink(f.path, prefix, substitution);
        f.title = titleOrPath(f.title, f.path);
        return f;
    };
    // The order of the tests decides. Several lines win over any command word, and the words match
    // anywhere in the text in either case, so a path containing "imagefile" asks for the list.
    if (isMultiLineText(t)) {
        c.kind = CommandKind::MultiLine;
        c.lines = splitCommandLines(t);
        c.file = fileFrom(c.lines.front());
    } else if (containsNoCase(t, u"cmd=new")) {
        c.kind = CommandKind::NewWindow;
    } else if (containsNoCase(t, u"cmd=close")) {
        c.kind = CommandKind::Close;
    } else if (containsNoCase(t, u"imagefile")) {
        c.kind = CommandKind::ImageList;
        c.listFromFile = containsNoCase(t, u"imagefile2");
    } else {
        c.kind = CommandKind::File;
        c.file = fileFrom(t);
    }
    return c;
}

namespace {

// Carries out one parsed command and throws when it fails. What was changed before the failure
// stays changed.
void runCommand(const LinkCommand &c)
{
    auto &s = shell::appState();
    switch (c.kind) {
    case CommandKind::MultiLine:
        clearHandOffFiles(s);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            s.handOff.HandOffFiles[i] = c.lines[i];
        QCoreApplication::processEvents();
        requireUsable(c.file);
        s.handOff.HandOffIndex = 0;
        viewer::OpenImageInWindow(c.file.path, c.file.title, c.file.page);
        return;
    case CommandKind::NewWindow: {
        endQueryBrowsing(s);
        ImageWindow *w = viewer::CreateImageWindow();
        ImagingControl *v = w->view();
        v->setZoom(shell::sharedZoom());
        v->setImageFile(QString());
        v->Display();
        QCoreApplication::processEvents();
        // The window may have been closed while events ran.
        if (!(w = viewer::activeWindow()))
            throw LinkError("The new image window was closed");
        w->setCaption(QStringLiteral("New"));
        w->command(ImageCommand::NewWindow)->setEnabled(true);
        return;
    }
    case CommandKind::Close: viewer::endProgramNow(); return;
    case CommandKind::ImageList: {
        LoadQueryImageList(c.listFromFile);
        QCoreApplication::processEvents();
        if (s.query.QueryImageList.empty() || s.query.QueryImageLast < 0)
            throw LinkError("The query image list is empty");
        // Entries of the query list are opened without the link's path rewriting.
        const QString path = shell::trimBlanks(s.query.QueryImageList.front());
        viewer::OpenImageInWindow(path, path, 0);
        return;
    }
    case CommandKind::File:
        // A single file ends both the hand-off and the query browsing, even when its page number
        // is then refused.
        clearHandOffFiles(s);
        endQueryBrowsing(s);
        requireUsable(c.file);
        viewer::OpenImageInWindow(c.file.path, c.file.title, c.file.page);
        return;
    }
}

// A file named by the desktop: opened as a file command for exactly that
// path, whatever the command grammar would read in its name.
LinkCommand fileCommand(const QString &path)
{
    LinkCommand c;
    c.kind = CommandKind::File;
    c.file.path = path;
    c.file.title = path;
    return c;
}

// The first failure leaves the loop by exception, so the remaining files are not opened. Three
// paths make two new windows when the first uses the shown one, else three.
void openFiles(const QStringList &paths, bool firstInShownWindow)
{
    LinkCommand newWindow;
    newWindow.kind = CommandKind::NewWindow;
    const viewer::CascadeNewWindows cascade(firstInShownWindow);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i > 0 || !firstInShownWindow)
            runCommand(newWindow);
        runCommand(fileCommand(paths[i]));
    }
}

bool isAbsoluteFile(const QString &arg)
{
    const QFileInfo info(arg);
    return arg.startsWith(u'/') && info.isFile();
}

} // namespace

void ProcessLinkCommand(const QString &text)
{
    auto &s = shell::appState();
    runCommand(parseLinkCommand(text, s.settings.PathPrefix, s.settings.PathSubstitution));
}

ImageWindow *showFileForFind(const QString &path)
{
    auto &s = shell::appState();
    // fileCommand skips the parser, which otherwise does the rewriting, so it is done here.
    LinkCommand c =
        fileCommand(rewritePathForLink(shell::trimBlanks(path), s.settings.PathPrefix, s.settings.PathSubstitution));
    if (shell::trimBlanks(c.file.path).isEmpty())
        throw LinkError("Find: no file was named");
    try {
        imaging::openDocument(c.file.path.toStdString());
    } catch (const std::exception &e) {
        throw LinkError(std::string("Find: ") + e.what());
    }
    runCommand(c);
    ImageWindow *w = viewer::activeWindow();
    // The command can end without an exception and still leave another file in front; returning
    // that window would report hits for the wrong file.
    if (!w || w->view()->ImageFile() != c.file.path)
        throw LinkError(QStringLiteral("Find: %1 was not shown").arg(c.file.path).toStdString());
    // A window that showed the file already keeps its page as it was read;
    // the hits must be those of the file as it is now.
    if (w->view()->fileChanged()) {
        if (viewer::followChangedFile(w, w->view()->CurrentPage()) == viewer::FileCheck::Reopened)
            viewer::finishPageCommand(w);
        // Asked again, because following the change may not have reopened the file, or it may have
        // changed once more.
        if (w->view()->fileChanged())
            throw LinkError(QStringLiteral("Find: %1 has changed since it was shown and was not read again")
                                .arg(c.file.path)
                                .toStdString());
    }
    return w;
}

QStringList filesFromArguments(const QStringList &args)
{
    if (!args.isEmpty() && args.front() == QLatin1String("--files")) {
        QStringList files;
        // Absolute paths still hold in another process with a different working directory.
        // Existence is not checked here.
        for (qsizetype i = 1; i < args.size(); ++i)
            files << QFileInfo(args[i]).absoluteFilePath();
        return files;
    }
    // One argument that is not an absolute path of a file turns all of them back into command
    // text.
    if (args.isEmpty() || !std::all_of(args.begin(), args.end(), isAbsoluteFile))
        return {};
    if (args.size() > 1)
        return args;
    // One file the grammar reads as that file stays a command text.
    const LinkCommand c = parseLinkCommand(shell::trimBlanks(args.front()), QString(), QString());
    // "/a/b.tif" parses back to itself and is left to the command line, where the path settings
    // apply. "/a/b,c.tif" would parse as "/a/b", so it is returned as a file.
    if (c.kind == CommandKind::File && c.file.path == args.front() && c.file.failure.isEmpty() && c.file.page == 0)
        return {};
    return args;
}

void openFilesFromCommandLine(const QStringList &paths)
{
    platform::tryStep([&] { openFiles(paths, true); });
    viewer::appServices().linkOpened();
}

void openFilesFromLink(const QStringList &paths)
{
    if (platform::boxOpen()) {
        // Files are not obsolete like commands: each hand-over waits its turn.
        platform::whenNoBoxOpen([paths] { openFilesFromLink(paths); });
        // The list is captured by value, since the caller's may be gone when the callback runs.
        return;
    }
    try {
        openFiles(paths, false);
    } catch (const std::exception &e) {
        platform::dialogs().message(QString::fromUtf8(e.what()), platform::kProgramTitle, platform::Icon::Exclamation,
                                    platform::Buttons::Ok);
        return;
    }
    viewer::appServices().linkOpened();
}

// Files take precedence over the command text, and with neither the viewer is only reached.
bool handToRunningViewer(const QString &commandText, const QStringList &files)
{
    const QString name = platform::LinkServer::defaultServiceName();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const std::optional<qint64> pid = platform::LinkServer::ownerProcess(name, bus);
    if (!pid)
        return false;
    QString why;
    bool taken = false;
    if (!files.isEmpty())
        taken = platform::LinkServer::openFilesInOwner(name, bus, files, &why);
    else if (!commandText.trimmed().isEmpty())
        taken = platform::LinkServer::pokeOwner(name, bus, commandText, &why);
    else
        taken = platform::LinkServer::reachOwner(name, bus, &why); // nothing to do but come to the front
    if (!taken) {
        std::fprintf(stderr, "lumeno: the running viewer did not answer (%s); this one starts on its own\n",
                     qPrintable(why));
        return false;
    }
    // The running viewer may have just started and not shown its window yet.
    if (*pid > 0)
        platform::X11Desktop().activateProcessWindow(*pid, 5000);
    return true;
}

void processCommandLine(const QString &text)
{
    platform::tryStep([&] { ProcessLinkCommand(text); });
    viewer::appServices().linkOpened();
}

void linkboxChanged(QLineEdit *linkbox)
{
    auto &s = shell::appState();
    // Emptying the box below signals a change and calls this handler again; the flag makes that
    // nested call return without running an empty command.
    if (s.link.LinkClearing) {
        s.link.LinkClearing = false;
        return;
    }
    // The command lets events run and may take the box with it, so the box is tested before it is
    // touched again.
    QPointer<QLineEdit> box(linkbox);
    QString failure;
    bool ok = true;
    try {
        ProcessLinkCommand(shell::trimBlanks(linkbox->text()));
    } catch (const std::exception &e) {
        ok = false;
        failure = QString::fromUtf8(e.what());
    }
    if (ok)
        viewer::appServices().linkOpened();
    if (box) {
        s.link.LinkClearing = true;
        s.link.LastLinkText = box->text();
        box->setText(QString());
        // The nested call has normally reset the flag already. When the box was empty no change is
        // signalled, and a flag left set would swallow the next command.
        s.link.LinkClearing = false;
    }
    // The message comes last, so the box is empty and LastLinkText is set while it waits for an
    // answer.
    if (!ok)
        platform::dialogs().message(failure, platform::kProgramTitle, platform::Icon::Exclamation,
                                    platform::Buttons::Ok);
}

// The box must have been bound with bindLinkHandler, otherwise setting a new text runs nothing.
void pokeLinkbox(QLineEdit *linkbox, const QString &text)
{
    if (linkbox->text() == text)
        linkboxChanged(linkbox);
    else
        linkbox->setText(text);
}

void deliverLinkCommand(QLineEdit *linkbox, const QString &text)
{
    if (!platform::boxOpen()) {
        pokeLinkbox(linkbox, text);
        return;
    }
    // The older command is obsolete: the database user has moved on.
    g_waiting.linkbox = linkbox;
    // The text is stored before the queued test, so a callback already registered picks up the
    // newest command.
    g_waiting.text = text;
    if (std::exchange(g_waiting.queued, true))
        return;
    platform::whenNoBoxOpen([] {
        // Reset before delivering, because another box may be open by then and the command must be
        // able to queue again.
        g_waiting.queued = false;
        const QPointer<QLineEdit> box = g_waiting.linkbox;
        const QString waiting = std::exchange(g_waiting.text, QString());
        if (box)
            deliverLinkCommand(box, waiting);
    });
}

void bindLinkHandler(QLineEdit *linkbox)
{
    // The box is also the context object, so the connection ends with it and the captured pointer
    // is not used afterwards. Binding a box twice would run each command twice.
    QObject::connect(linkbox, &QLineEdit::textChanged, linkbox, [linkbox] { linkboxChanged(linkbox); });
}

std::unique_ptr<platform::LinkServer> makeLinkboxServer(QLineEdit *linkbox)
{
    // The server may outlive the box; pokes are then ignored and a request reads an empty text.
    QPointer<QLineEdit> guard(linkbox);
    auto server = std::make_unique<platform::LinkServer>(
        [guard](const QString &text) {
            if (guard)
                deliverLinkCommand(guard, text);
        },
        [guard] { return guard ? guard->text() : QString(); });
    // Files do not pass through the Linkbox, so their names are not read as commands and
    // LastLinkText stays as it was.
    server->setOpenFilesHandler([](const QStringList &paths) { openFilesFromLink(paths); });
    return server;
}

std::unique_ptr<platform::LinkServer> connectCommandLink(MasterWindow &master)
{
    // Bound before the server starts, so that the first poke finds its handler. The caller must
    // keep the returned server for as long as the link is wanted.
    bindLinkHandler(master.linkbox());
    auto server = makeLinkboxServer(master.linkbox());
    server->start();
    return server;
}

} // namespace integration
