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

// The settings file the program ships for a first start: in the data
// folder of an installed program, else beside the program file (a build
// tree); empty when there is none.
QString settingsTemplatePath();
// A first start gets the shipped settings: copies `templatePath` to
// `iniPath` when no file is there yet and $LUMENO_HOME is not set (tests
// and scripted runs keep the settings of a missing file). True when it
// copied; a failed copy leaves no file, and the program starts without.
bool copySettingsTemplate(const QString &templatePath, const QString &iniPath);

} // namespace platform
