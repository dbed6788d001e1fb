#pragma once
// Roles for assistive technology where Qt's own choice says nothing useful:
// a widget given a role here is served with it, its accessible name and
// its child widgets; a button role answers the press action with a click.
#include <QAccessible>

class QWidget;

namespace platform {

// Call before anything names the widget: Qt keeps the first interface it made.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

} // namespace platform
