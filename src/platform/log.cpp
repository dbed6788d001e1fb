/*
 * Defines the log categories and picks one for a source path, so a message helper can log under
 * its caller's folder. Each category starts at warning level, which keeps debug and info messages
 * off until a logging rule enables them.
 */
#include "platform/log.h"

#include <cstring>

#include "imaging/log.h"

Q_LOGGING_CATEGORY(lcPlatform, "lumeno.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "lumeno.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcViewer, "lumeno.viewer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMarkup, "lumeno.markup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOutput, "lumeno.output", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNavigation, "lumeno.navigation", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "lumeno.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHelp, "lumeno.help", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "lumeno.app", QtWarningMsg)

namespace platform {

const QLoggingCategory &categoryOfSource(const char *sourceFile)
{
    struct Folder {
        const char *marker;
        const QLoggingCategory &(*category)();
    };
    static const Folder folders[] = {
        {"/src/imaging/", lcImaging},  {"/src/shell/", lcShell},   {"/src/viewer/", lcViewer},
        {"/src/markup/", lcMarkup},    {"/src/output/", lcOutput}, {"/src/navigation/", lcNavigation},
        {"/src/integration/", lcLink}, {"/src/help/", lcHelp},     {"/src/app/", lcApp},
    };
    // The first marker found in the path wins, so table order decides if two occur. A null path,
    // or one without a marker, falls through to lcPlatform.
    for (const Folder &f : folders)
        if (sourceFile && std::strstr(sourceFile, f.marker))
            return f.category();
    return lcPlatform();
}

} // namespace platform
