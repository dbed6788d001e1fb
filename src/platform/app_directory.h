#pragma once
#include <QString>

namespace platform {

// The program directory, always ending in the separator: $LUMENO_HOME when
// set; else the directory of the program file when it can be written and the
// program does not run from an installed tree (a build tree, a portable
// copy); else $XDG_CONFIG_HOME/lumeno/ (by default ~/.config/lumeno/),
// created on first use.
QString appDirectory();

// The data folder of an installed program (PREFIX/share/lumeno/ beside
// PREFIX/bin/), ending in the separator; empty when the program does not run
// from an installed tree.
QString installedDataDirectory();

// The program file's name without its extension ("lumeno").
QString programName();

} // namespace platform
