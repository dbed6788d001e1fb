/*
 * Lists the master window's three menus as a compile-time table, which CommandMenus turns into
 * widgets and which the window's lookups by name scan.
 */
#include "shell/master_commands.h"

namespace {

using R = shell::Rows<MasterCommand>;
using enum MasterCommand;

// Row order is menu order; the enum's own order does not matter.
constexpr R::Row kRows[] = {
    R::menu(FileMenu, "mnu", "&File"),
    R::entry(Edit, "mnuEdit", "&Data Edit and Indexing", Qt::Key_F11),
    R::entry(Query, "mnuQuery", "&Query", Qt::Key_F8),
    R::entry(Imaging, "mnuImaging", "&Imaging/Open", Qt::Key_F12),
    R::separator(),
    R::entry(Exit, "mnuExit", "E&xit"),

    R::menu(SetupMenu, "mnuSetup", "&Setup"),
    R::entry(SystemSetup, "mnuSystemSetup", "&Setup, Preferences"),

    R::menu(HelpMenu, "mnuHelp", "&Help"),
    R::entry(HelpContents, "mnuonlineHelp", "Online &Help"),
    R::entry(TechInfo, "mnuTechInfo", "&TechInfo"),
    R::entry(Support, "mnuSupport", "Technical &Support"),
    R::entry(InterfaceDebug, "mnuDebug", "Interface &Debug"),
};
static_assert(shell::coversEveryCommand(kRows));

} // namespace

std::span<const shell::CommandRow<MasterCommand>> masterCommandRows()
{
    // The array has static storage, so the span stays valid for the whole run.
    return kRows;
}
