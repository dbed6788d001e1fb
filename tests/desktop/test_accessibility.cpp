// What a screen reader finds in every window of the program: each control
// has a role and a name, read through Qt's accessibility interfaces, the
// same ones AT-SPI serves.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMdiArea>
#include <QSet>
#include <QSignalSpy>

#include "help/support.h"
#include "navigation/auto_display.h"
#include "navigation/open_dialog.h"
#include "navigation/thumbnails.h"
#include "output/page_arrangement.h"
#include "output/printing.h"
#include "output/save_as.h"
#include "shell/setup_dialog.h"
#include "window_test.h"

namespace {

// Roles a user acts on: each must say what it is for.
const QSet<QAccessible::Role> kNamedRoles = {
    QAccessible::Button,       QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
    QAccessible::EditableText, QAccessible::List,     QAccessible::Table,       QAccessible::SpinBox,
    QAccessible::ToolBar,      QAccessible::MenuItem, QAccessible::PageTabList, QAccessible::Slider,
    QAccessible::Graphic,      QAccessible::Tree,     QAccessible::Dialog,
};

// Items inside a widget can have an interface but no QObject, so the class falls back to a dash
// and the object name to nothing.
QString describe(QAccessibleInterface *a)
{
    QObject *o = a->object();
    return QStringLiteral("%1 (role %2, object %3 %4)")
        .arg(a->text(QAccessible::Name))
        .arg(int(a->role()))
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("-"))
        .arg(o ? o->objectName() : QString());
}

// Every visible control below `a` without a name, or without a role.
void collectNameless(QAccessibleInterface *a, QStringList &out, QSet<QObject *> &seen, int depth = 0)
{
    // An invisible node ends the walk for its whole subtree, so a window has to be shown before
    // its controls are checked. The depth limit bounds the recursion where the nodes have no
    // QObject and `seen` cannot stop a repeat.
    if (!a || !a->isValid() || depth > 40 || a->state().invisible)
        return;
    QObject *o = a->object();
    // An object reached along two paths is reported once, and a cycle through it ends here.
    if (o && seen.contains(o))
        return;
    if (o)
        seen.insert(o);
    const bool isWidget = o && o->isWidgetType();
    // The cast is valid only because isWidget is tested first.
    const bool focusable = isWidget && static_cast<QWidget *>(o)->focusPolicy() != Qt::NoFocus;
    // A name of nothing but spaces counts as missing. The role is looked at only when this test
    // does not fire, so a control adds at most one line.
    if (kNamedRoles.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty())
        out << QStringLiteral("no name: ") + describe(a);
    else if (focusable && (a->role() == QAccessible::NoRole || a->role() == QAccessible::Client))
        out << QStringLiteral("no role: ") + describe(a);
    // Children are visited even below a control that was reported, so one run lists the faults of
    // the whole window.
    for (int i = 0; i < a->childCount(); ++i)
        collectNameless(a->child(i), out, seen, depth + 1);
}

// The controls of `top` a screen reader could not name, one per line.
std::string nameless(QWidget *top)
{
    QStringList out;
    QSet<QObject *> seen;
    collectNameless(QAccessible::queryAccessibleInterface(top), out, seen);
    // An empty string means nothing was found; otherwise the failed comparison with "" prints the
    // list.
    return out.join(u'\n').toStdString();
}

struct Accessibility : fixtures::WindowTest {
    void SetUp() override
    {
        WindowTest::SetUp();
        open(writeTiff(inHome("doc.tif"), 3));
    }
};

} // namespace

TEST_F(Accessibility, MasterAndImageWindowControlsHaveNamesAndRoles)
{
    EXPECT_EQ(nameless(master.get()), "");
    // The toolbar's picture buttons are buttons named by their help text.
    QAccessibleInterface *first = nullptr;
    // A std::function, because the lambda calls itself by name. `first` is both the result and the
    // stop signal: once it is set, the remaining calls return at once.
    std::function<void(QAccessibleInterface *)> find = [&](QAccessibleInterface *a) {
        if (!a || first)
            return;
        if (a->object() && a->object()->objectName() == "Thebutton(4)")
            first = a;
        for (int i = 0; i < a->childCount(); ++i)
            find(a->child(i));
    };
    find(QAccessible::queryAccessibleInterface(master.get()));
    // The lines below dereference `first`, so the test has to stop here when nothing was found.
    ASSERT_NE(first, nullptr) << "the toolbar is not in the accessibility tree";
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_FALSE(first->text(QAccessible::Name).isEmpty());
    ASSERT_NE(first->actionInterface(), nullptr);
    EXPECT_TRUE(first->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing it as a screen reader does clicks the button.
    QSignalSpy clicks(master.get(), &MasterWindow::buttonClicked);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // No events are processed after doAction, so the click must have been signalled before it
    // returned. The assertion also guards the indexing of the first click.
    ASSERT_EQ(clicks.count(), 1);
    // The signal carries the button's index, the 4 of Thebutton(4).
    EXPECT_EQ(clicks[0][0].toInt(), 4);
}

TEST_F(Accessibility, DialogControlsHaveNamesAndRoles)
{
    // The dialogs are locals with master as parent. They are destroyed when the test body ends,
    // while master still exists, and so leave its child list before it could delete them.
    navigation::OpenDialog openDialog(master.get());
    output::SaveAsDialog saveAs(master.get());
    shell::SetupDialog setup(shell::appState(), master.get());
    help::SupportDialog support(master.get());
    output::PrintDialog print(master.get());
    navigation::ThumbnailWindow thumbnails(master.get());
    // Called before the table is built, which takes the pointer from arrangePagesDialog().
    output::showArrangePages(viewer::activeWindow());
    const std::vector<std::pair<const char *, QWidget *>> windows = {
        {"Open", &openDialog},
        {"Save As", &saveAs},
        {"Setup", &setup},
        {"Support", &support},
        {"Print", &print},
        {"Thumbnails", &thumbnails},
        {"Arrange Pages", output::arrangePagesDialog()},
        {"Automatic display", &navigation::autoViewerDialog()},
    };
    for (const auto &[what, window] : windows) {
        SCOPED_TRACE(what);
        ASSERT_NE(window, nullptr);
        // Hidden controls are skipped by the walk, so each window is shown and its pending events
        // handled before it is examined.
        window->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(nameless(window), "");
        window->hide();
    }
}
