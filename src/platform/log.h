#pragma once
// One log category per folder above the engine: lumeno.platform,
// lumeno.shell, lumeno.viewer, lumeno.markup, lumeno.output,
// lumeno.navigation, lumeno.link (integration/), lumeno.help and lumeno.app.
// Debug and info messages are off by default, so users see nothing;
// QT_LOGGING_RULES="lumeno.*.debug=true" shows them.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcViewer)
Q_DECLARE_LOGGING_CATEGORY(lcMarkup)
Q_DECLARE_LOGGING_CATEGORY(lcOutput)
Q_DECLARE_LOGGING_CATEGORY(lcNavigation)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcHelp)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace platform {

// The category of the folder a source file lies in ("…/src/viewer/x.cpp" ->
// lumeno.viewer); lumeno.platform for a file outside the folders.
const QLoggingCategory &categoryOfSource(const char *sourceFile);

} // namespace platform
