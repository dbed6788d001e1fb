#pragma once
// The commands of the master window's own menus (shown while no image window
// is active), and the table the window builds them from.
#include <span>

#include "shell/command_table.h"

enum class MasterCommand {
    FileMenu,
    Edit,
    Query,
    Imaging,
    Exit,
    SetupMenu,
    SystemSetup,
    HelpMenu,
    HelpContents,
    TechInfo,
    Support,
    InterfaceDebug,
    Count // the number of commands, not a command
};

std::span<const shell::CommandRow<MasterCommand>> masterCommandRows();
