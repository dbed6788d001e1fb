/*
 * Gives chosen widgets a fixed accessible role. The setter stores the role as a dynamic property
 * on the widget; when Qt needs an interface, the registered factory reads that property and builds
 * one with that role. Button roles also gain a press action, played as a mouse click.
 */
#include "platform/accessibility.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace platform {
namespace {

const char kRoleProperty[] = "lumenoAccessibleRole";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QStringList actionNames() const override
    {
        if (role() == QAccessible::Button)
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (role() != QAccessible::Button || action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // A click as the mouse gives it, so the widget's own handling runs.
        QWidget *w = widget();
        if (!w->isEnabled())
            return;
        const QPointF at = QRectF(w->rect()).center();
        // Each event carries the button state after it: left held for the press, none for the
        // release. Both go to the centre, inside the widget, for example (50, 20) in a 100 by 40
        // one.
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
};

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    // No stored role: null lets Qt fall back to its usual interface.
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kRoleProperty, int(role));
}

} // namespace platform
