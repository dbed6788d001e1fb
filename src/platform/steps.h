#pragma once
// The two ways a handler treats failing steps: most run every step and skip
// the ones that fail; a few stop at the first failure and show its
// description in an exclamation message box.
#include <QString>
#include <exception>
#include <source_location>

#include "platform/dialogs.h"
#include "platform/log.h"

namespace platform {

// Records a failed step, with where it was run from, at debug level in the
// category of the caller's folder.
inline void logFailedStep(const std::exception &e, const std::source_location &where)
{
    qCDebug(categoryOfSource(where.file_name())).noquote()
        << "step failed at" << QString::fromUtf8(where.file_name()) + QLatin1Char(':') + QString::number(where.line())
        << "in" << where.function_name() << ":" << QString::fromUtf8(e.what());
}

// Runs one step; a failure is recorded in the log and otherwise swallowed.
// Returns whether the step succeeded.
template <typename F> bool tryStep(F &&step, std::source_location where = std::source_location::current())
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        logFailedStep(e, where);
        return false;
    }
}

// Runs the steps; at the first failure shows its description followed by
// `suffix` in an exclamation box and returns false.
template <typename F> bool runOrReport(F &&steps, const QString &suffix = QString(),
                                       const QString &title = QString(),
                                       std::source_location where = std::source_location::current())
{
    try {
        steps();
        return true;
    } catch (const std::exception &e) {
        logFailedStep(e, where);
        dialogs().message(QString::fromUtf8(e.what()) + suffix, title.isEmpty() ? kProgramTitle : title,
                          Icon::Exclamation, Buttons::Ok);
        return false;
    }
}

} // namespace platform
