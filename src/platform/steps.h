#pragma once
// The two ways a handler treats failing steps: most run every step and skip
// the ones that fail; a few stop at the first failure and show its
// description in an exclamation message box.
#include <QString>
#include <exception>

#include "platform/dialogs.h"

namespace platform {

// Runs one step; a failure is swallowed. Returns whether the step succeeded.
template <typename F> bool tryStep(F &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Runs the steps; at the first failure shows its description followed by
// `suffix` in an exclamation box and returns false.
template <typename F> bool runOrReport(F &&steps, const QString &suffix = QString(),
                                       const QString &title = QString())
{
    try {
        steps();
        return true;
    } catch (const std::exception &e) {
        dialogs().message(QString::fromUtf8(e.what()) + suffix, title.isEmpty() ? kProgramTitle : title,
                          Icon::Exclamation, Buttons::Ok);
        return false;
    }
}

} // namespace platform
