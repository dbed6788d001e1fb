#pragma once
// Connecting menu entries to commands, for the wiring files.
#include <QAction>
#include <QObject>

#include <functional>

#include "platform/dialogs.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"

namespace wiring {

// Runs `f` whenever the entry is chosen. A checkable entry ticks or unticks
// itself when chosen; the command alone decides its mark, so that automatic
// toggle is undone first.
inline void onEntry(QAction *a, QObject *context, std::function<void()> f)
{
    QObject::connect(a, &QAction::triggered, context, [a, f = std::move(f)] {
        if (a->isCheckable())
            a->setChecked(!a->isChecked());
        f();
    });
}

// The boxes a window's command shows belong to the window it acts on.
inline void onCommand(ImageWindow *w, ImageCommand c, std::function<void()> f)
{
    onEntry(w->command(c), w, [w, f = std::move(f)] {
        ImageWindow *active = viewer::activeWindow();
        const platform::BoxOwner owner(active ? active : w);
        f();
    });
}

inline void onCommand(MasterWindow &master, MasterCommand c, std::function<void()> f)
{
    onEntry(master.command(c), &master, std::move(f));
}

} // namespace wiring
