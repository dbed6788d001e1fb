#pragma once
// Connecting menu entries to commands, for the wiring files.
#include <QAction>
#include <QObject>
#include <QString>

#include <functional>

#include "viewer/frm_image.h"

namespace wiring {

// Runs `f` whenever the entry is chosen; a missing entry is left unwired.
inline void onTriggered(QAction *a, QObject *context, std::function<void()> f)
{
    if (a)
        QObject::connect(a, &QAction::triggered, context, [f = std::move(f)] { f(); });
}

// The image window's entry `name`. A checkable entry ticks or unticks
// itself when chosen; the command alone decides its mark, so that automatic
// toggle is undone first.
inline void onCommandEntry(frmImage *w, const QString &name, std::function<void()> f)
{
    QAction *a = w->action(name);
    if (!a)
        return;
    QObject::connect(a, &QAction::triggered, w, [a, f = std::move(f)] {
        if (a->isCheckable())
            a->setChecked(!a->isChecked());
        f();
    });
}

} // namespace wiring
