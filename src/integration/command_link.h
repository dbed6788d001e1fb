#pragma once
// The command link: the texts a database program pokes into the master
// window's Linkbox, and the program's command line, which uses the same
// grammar. Parsing is kept apart from carrying a command out so it can be
// checked on its own.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class ImageWindow;
class MasterWindow;
class QLineEdit;

namespace platform {
class LinkServer;
}

namespace integration {

// A failure that ends a link command; what() is shown to the user.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lines kept from a multi-line text.
inline constexpr int kHandOffLines = 31;

// One file command: path, optional "page=" clause before the first comma,
// title after it.
struct FileCommand {
    QString path; // trimmed, not rewritten
    std::int16_t page = 0; // 0-based
    QString title; // untrimmed; empty when the line has no comma
    QString failure; // set when the page number does not fit a page index
};

// Takes one line apart. "page=" (lower case only) is looked for only when
// the line holds a comma.
FileCommand parseFileCommand(QStringView line);

// The number after "page=": blanks, tabs and line feeds are skipped
// wherever they stand; no digits give 0.
double pageClauseNumber(QStringView text);

// The link's order: prefix in front, then the substitution overwrites as
// many leading characters as it has.
QString rewritePathForLink(const QString &path, const QString &prefix, const QString &substitution);
// The hand-off lines' order: substitution first, then the prefix.
QString rewritePathForHandOff(const QString &path, const QString &prefix, const QString &substitution);
// The title, or the path when the title is empty or only blanks.
QString titleOrPath(const QString &title, const QString &path);

// A text without carriage returns, as written on Linux, less the line feeds
// at its very end: they close its last line and start no further one, so
// "cmd=close" followed by a line feed is still that command. A text with a
// carriage return is returned as it is.
QStringView withoutClosingLineFeeds(QStringView text);

// True when a text holds more than one line: it has a carriage return, or a
// line feed.
bool isMultiLineText(QStringView text);

// Cuts a text into at most kHandOffLines lines. A text with a carriage
// return is cut at carriage returns, and the character after each one
// (normally a line feed) is dropped with it; a text without one is cut at
// line feeds.
std::vector<QString> splitCommandLines(QStringView text);

enum class CommandKind { MultiLine, NewWindow, Close, ImageList, File };

struct LinkCommand {
    CommandKind kind = CommandKind::File;
    bool listFromFile = false; // "imagefile2": the list comes from imgfile.txt
    std::vector<QString> lines; // multi-line: the lines kept
    FileCommand file; // file command, or line 0: rewritten, title defaulted
};

// What a trimmed command text asks for, with the link's path rewriting.
LinkCommand parseLinkCommand(QStringView text, const QString &prefix, const QString &substitution);

// Carries out one command text on the program's state; a failure throws.
void ProcessLinkCommand(const QString &text);

// Shows a file for a find over the link, as a file command for exactly that
// path (rewritten as the link rewrites it) would, and returns the window
// that shows it. A file that cannot be read throws with the reader's reason
// before any window changes, so no box asks to retry.
ImageWindow *showFileForFind(const QString &path);

// The program's command line (trimmed by the caller): carried out like a
// link command, but a failure is dropped without a message; the Open
// dialog's selection is reset afterwards either way.
void processCommandLine(const QString &text);

// The program's arguments as files from the desktop ("Open with"): every
// argument an absolute path of an existing file, and either several of them
// or one whose name the command grammar would read as something else (a
// comma, "page=", a command word in it). Empty otherwise: then the arguments
// joined by blanks are one command text. After "--files" (what the desktop
// entry passes) every further argument is a file, whatever its name, and each
// opens in a window of its own.
QStringList filesFromArguments(const QStringList &args);

// Files from the program's command line: the first in the window shown at
// start, each further one in a new window of its own. Failures are dropped
// as for a command line.
void openFilesFromCommandLine(const QStringList &paths);

// Files a second start handed over the link: each in a new window of its
// own, once no message box is open; a failure is shown as the link shows it.
void openFilesFromLink(const QStringList &paths);

// A second start of the program while a viewer holds the link's name: hands
// the command text (or the files) to that viewer, as if poked, and brings
// its window to the front. False when no viewer took it; this start then
// becomes a viewer itself.
bool handToRunningViewer(const QString &commandText, const QStringList &files);

// The handler of every change of Linkbox's text: runs the command, then
// empties the box and keeps the text in LastLinkText; a failure is shown in
// an exclamation box.
void linkboxChanged(QLineEdit *linkbox);

// Delivers a poked text to Linkbox so that the handler runs exactly once,
// also when the box already holds that text (then no change is signalled
// and the handler is called directly).
void pokeLinkbox(QLineEdit *linkbox, const QString &text);

// A command from the link: delivered to the box at once, unless a message
// box is open (a failure of the command before, a question): then it waits
// until no box is open, and a newer command arriving meanwhile takes its
// place, so failure boxes never pile up inside each other.
void deliverLinkCommand(QLineEdit *linkbox, const QString &text);

// Runs the link handler on every change of the box's text.
void bindLinkHandler(QLineEdit *linkbox);

// A link server (not started) whose pokes go to the box through
// deliverLinkCommand and whose Request reads the box's text.
std::unique_ptr<platform::LinkServer> makeLinkboxServer(QLineEdit *linkbox);

// Binds the master's Linkbox to the link handler and offers it on the
// session bus. The server is returned running, or not running when there
// is no bus (the reason is on the standard error stream).
std::unique_ptr<platform::LinkServer> connectCommandLink(MasterWindow &master);

} // namespace integration
