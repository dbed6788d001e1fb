#pragma once
// The two ways a handler treats failing steps: most run every step and skip
// the ones that fail; a few stop at the first failure and show its
// description in an exclamation message box.
#include <QString>
#include <exception>

#include "platform/dialogs.h"
#include "platform/log.h"

namespace platform {

// Where a step was run from: the caller's file, line and function, filled in
// by default arguments. (std::source_location needs a builtin that clang 14,
// which builds the fuzz targets, does not have with libstdc++ 12.)
struct StepSite {
    const char *file;
    int line;
    const char *function;
};

// Records a failed step, with where it was run from, at debug level in the
// category of the caller's folder.
inline void logFailedStep(const std::exception &e, const StepSite &where)
{
    qCDebug(categoryOfSource(where.file)).noquote()
        << "step failed at" << QString::fromUtf8(where.file) + QLatin1Char(':') + QString::number(where.line) << "in"
        << where.function << ":" << QString::fromUtf8(e.what());
}

// Runs one step; a failure is recorded in the log and otherwise swallowed.
// Returns whether the step succeeded.
template <typename F>
bool tryStep(F &&step, const char *file = __builtin_FILE(), int line = __builtin_LINE(),
             const char *function = __builtin_FUNCTION())
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        logFailedStep(e, {file, line, function});
        return false;
    }
}

// Runs the steps; at the first failure shows its description followed by
// `suffix` in an exclamation box and returns false.
template <typename F>
bool runOrReport(F &&steps, const QString &suffix = QString(), const QString &title = QString(),
                 const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                 const char *function = __builtin_FUNCTION())
{
    try {
        steps();
        return true;
    } catch (const std::exception &e) {
        logFailedStep(e, {file, line, function});
        dialogs().message(QString::fromUtf8(e.what()) + suffix, title.isEmpty() ? kProgramTitle : title,
                          Icon::Exclamation, Buttons::Ok);
        return false;
    }
}

} // namespace platform
