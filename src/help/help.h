#pragma once
// Online help, the technical information box and the interface debug box.
// The help is an HTML file named like the program, shown in a help window;
// the F1 key opens it at its contents page from any window of the program.
#include <QString>
#include <QStringList>

class QTextBrowser;
class QWidget;

namespace help {

// Where the help file is looked for, in order: the program directory, the
// program file's directory, a "help" folder beside or above it (a build
// tree inside the source tree), the source tree this was built from, and
// the installed data directories.
QStringList helpFileCandidates();
// The first candidate that exists; empty when there is none.
QString helpFilePath();

// Opens `path` at its contents page in the help window, which belongs to
// `owner`'s window. Returns the help window, or nullptr when the file
// cannot be read (nothing is shown and nothing reported then).
QTextBrowser *showHelpFile(const QString &path, QWidget *owner);
// The program's help file, at its contents page.
QTextBrowser *showHelpContents(QWidget *owner);
// The help window while it is open.
QTextBrowser *helpWindow();

// From now on F1 in any window of the program opens the help, owned by the
// window that got the key.
void installHelpKey();
// The master window's Online Help: the program sends itself "{f1}", to the
// widget that has the focus (or `fallback`).
void sendHelpKey(QWidget *fallback);

// "Application: " + AppTitle + " " + AppVersionDate.
QString techInfoText();
// The information box titled "TechInfo" with that text.
void showTechInfo();

// The last text of the command link and the program's command line.
QString interfaceDebugText();
// A plain box under the program's title with that text.
void showInterfaceDebug();

} // namespace help
