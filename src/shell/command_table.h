#pragma once
// A window's menus as one table: a row per menu, submenu, entry and
// separator, in menu-bar order, each named by a value of the window's command
// enum. The window builds its menus from the table in one loop and hands its
// entries out by enum, so that a command that does not exist does not compile.
// The object names are the ones the tests, the accessibility tree and
// Interface Debug see.
#include <QAction>
#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace shell {

enum class RowKind : std::uint8_t {
    Menu, // a menu of the menu bar; the rows up to the next Menu are in it
    SubMenu, // a submenu of the current menu, up to its EndSubMenu
    EndSubMenu,
    Entry,
    Separator,
    RuntimeEntries, // where the window adds entries made from the settings
};

enum class RowFlag : std::uint8_t { None = 0, Checkable = 1, Hidden = 2, Disabled = 4 };
constexpr RowFlag operator|(RowFlag a, RowFlag b)
{
    return RowFlag(std::uint8_t(a) | std::uint8_t(b));
}
constexpr bool has(RowFlag flags, RowFlag f)
{
    return (std::uint8_t(flags) & std::uint8_t(f)) != 0;
}

template <class Command> struct CommandRow {
    RowKind kind;
    std::optional<Command> command; // none: an unnamed separator, the end of a submenu
    const char *objectName = nullptr;
    const char *caption = nullptr;
    int shortcut = 0; // QKeyCombination::toCombined(); 0 for none
    RowFlag flags = RowFlag::None;
    int alternateShortcut = 0; // a second key for the same entry; 0 for none

    QKeySequence keySequence() const
    {
        return shortcut ? QKeySequence(QKeyCombination::fromCombined(shortcut)) : QKeySequence();
    }
    QList<QKeySequence> keySequences() const
    {
        QList<QKeySequence> keys;
        if (shortcut)
            keys << keySequence();
        if (alternateShortcut)
            keys << QKeySequence(QKeyCombination::fromCombined(alternateShortcut));
        return keys;
    }
};

// The rows of a table, spelt briefly.
template <class Command> struct Rows {
    using Row = CommandRow<Command>;
    static constexpr Row menu(Command c, const char *name, const char *title)
    {
        return {RowKind::Menu, c, name, title};
    }
    static constexpr Row subMenu(Command c, const char *name, const char *title, RowFlag f = RowFlag::None)
    {
        return {RowKind::SubMenu, c, name, title, 0, f};
    }
    static constexpr Row endSubMenu() { return {RowKind::EndSubMenu, std::nullopt}; }
    static constexpr Row entry(Command c, const char *name, const char *caption, RowFlag f = RowFlag::None)
    {
        return {RowKind::Entry, c, name, caption, 0, f};
    }
    static constexpr Row entry(Command c, const char *name, const char *caption, QKeyCombination key,
                               RowFlag f = RowFlag::None)
    {
        return {RowKind::Entry, c, name, caption, key.toCombined(), f};
    }
    static constexpr Row entry(Command c, const char *name, const char *caption, QKeyCombination key,
                               QKeyCombination alternate, RowFlag f = RowFlag::None)
    {
        return {RowKind::Entry, c, name, caption, key.toCombined(), f, alternate.toCombined()};
    }
    static constexpr Row separator() { return {RowKind::Separator, std::nullopt}; }
    static constexpr Row separator(Command c, const char *name) { return {RowKind::Separator, c, name}; }
    static constexpr Row runtimeEntries() { return {RowKind::RuntimeEntries, std::nullopt}; }
};

// Every command of the enum (0 .. Command::Count - 1) has exactly one row,
// and every menu, submenu and entry row has a command: checked at compile
// time, so that the window's lookup by enum always finds its entry.
template <class Command, std::size_t N> constexpr bool coversEveryCommand(const CommandRow<Command> (&rows)[N])
{
    std::array<int, std::size_t(Command::Count)> seen{};
    for (const auto &r : rows) {
        const bool needsCommand = r.kind == RowKind::Menu || r.kind == RowKind::SubMenu || r.kind == RowKind::Entry;
        if (needsCommand && !r.command)
            return false;
        if (r.command) {
            if (std::size_t(*r.command) >= seen.size() || !r.objectName)
                return false;
            ++seen[std::size_t(*r.command)];
        }
    }
    for (int n : seen)
        if (n != 1)
            return false;
    return true;
}

// The menus a table builds, and its entries by command.
template <class Command> class CommandMenus {
public:
    struct Options {
        // The image window's menus carry their object name on their menu
        // action too; the master window's do not.
        bool nameMenuActions = false;
        // Adds the entries of a RuntimeEntries row to the menu.
        std::function<void(QMenu *)> runtimeEntries;
    };

    void build(QWidget *owner, std::span<const CommandRow<Command>> rows, const Options &options)
    {
        QMenu *top = nullptr;
        QMenu *current = nullptr;
        for (const CommandRow<Command> &r : rows) {
            const QString name = r.objectName ? QString::fromLatin1(r.objectName) : QString();
            QAction *a = nullptr;
            switch (r.kind) {
            case RowKind::Menu:
            case RowKind::SubMenu: {
                const QString title = QString::fromUtf8(r.caption);
                QMenu *m = r.kind == RowKind::Menu ? new QMenu(title, owner) : current->addMenu(title);
                m->setObjectName(name);
                if (options.nameMenuActions)
                    m->menuAction()->setObjectName(name);
                if (r.kind == RowKind::Menu) {
                    top = m;
                    topMenus_.push_back(m);
                }
                current = m;
                menus_[index(*r.command)] = m;
                a = m->menuAction();
                break;
            }
            case RowKind::EndSubMenu: current = top; break;
            case RowKind::Entry:
                a = new QAction(QString::fromUtf8(r.caption), current);
                a->setObjectName(name);
                if (r.shortcut)
                    a->setShortcuts(r.keySequences());
                current->addAction(a);
                break;
            case RowKind::Separator:
                a = current->addSeparator();
                a->setParent(current);
                if (!name.isEmpty())
                    a->setObjectName(name);
                break;
            case RowKind::RuntimeEntries:
                if (options.runtimeEntries)
                    options.runtimeEntries(current);
                break;
            }
            if (!a)
                continue;
            if (has(r.flags, RowFlag::Checkable))
                a->setCheckable(true);
            if (has(r.flags, RowFlag::Hidden))
                a->setVisible(false);
            if (has(r.flags, RowFlag::Disabled))
                a->setEnabled(false);
            if (r.command)
                actions_[index(*r.command)] = a;
        }
    }

    QAction *action(Command c) const { return actions_[index(c)]; }
    // The menu of a Menu or SubMenu row; null for the other commands.
    QMenu *menu(Command c) const { return menus_[index(c)]; }
    const QList<QMenu *> &topMenus() const { return topMenus_; }

private:
    static std::size_t index(Command c)
    {
        Q_ASSERT(std::size_t(c) < std::size_t(Command::Count));
        return std::size_t(c);
    }

    std::array<QAction *, std::size_t(Command::Count)> actions_{};
    std::array<QMenu *, std::size_t(Command::Count)> menus_{};
    QList<QMenu *> topMenus_;
};

} // namespace shell
