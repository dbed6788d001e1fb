#pragma once
#include <QString>

namespace platform {

// The program directory, always ending in the separator: $LUMENO_HOME when
// set; else the directory of the program file when it can be written (a
// build tree, a portable install); else $XDG_DATA_HOME/lumeno/ (by default
// ~/.local/share/lumeno/), created on first use.
QString appDirectory();

// The program file's name without its extension ("lumeno").
QString programName();

} // namespace platform
