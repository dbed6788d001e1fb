#pragma once
// The image window: a child of the master window that shows one file, one
// page at a time, through its view control, with its own menu bar. The
// master window shows that menu bar while the window is active.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <set>

#include "viewer/image_commands.h"

class ImagingControl;
class QAction;
class QListWidget;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;

class ImageWindow : public QWidget {
    Q_OBJECT
public:
    // Runs the creation steps: size and place, magnification entries,
    // option-dependent menus, annotation font.
    explicit ImageWindow(QWidget *parent = nullptr);
    ~ImageWindow() override;

    ImagingControl *view() const { return view_; } // the view
    ImagingControl *magnifier() const { return magnifier_; } // the magnifier, inside the view
    ImagingControl *undoCopy() const { return undoCopy_; } // scratch copy for undo, never shown
    QPlainTextEdit *annotationBox() const { return annotationBox_; } // the annotation text box
    QListWidget *pageList() const { return pageList_; } // the page list of a multi-page file

    // The window number: its registry slot in decimal ("1" until set).
    QString Tag() const { return tag_; }
    void setTag(const QString &tag) { tag_ = tag; }
    // The view's tag text: path + "page" + page index of the image before a
    // rotation or flip.
    QString OriginMemo() const;
    void setOriginMemo(const QString &memo);

    // The MDI frame around the window (null until it is added to the area).
    QMdiSubWindow *subWindow() const;
    bool isMinimizedWindow() const;
    void setCaption(const QString &caption);
    QString caption() const;

    // The window's menus in menu-bar order and its entries by command; never
    // null for a command of the enum.
    QList<QMenu *> menus() const { return commands_.topMenus(); }
    QAction *command(ImageCommand c) const { return commands_.action(c); }
    // The menu of a menu or submenu command (FileMenu, RotateMenu, ...).
    QMenu *menu(ImageCommand c) const { return commands_.menu(c); }
    // magmenu(0) .. magmenu(n-1), one per magnification of the settings.
    QList<QAction *> magnificationEntries() const { return magEntries_; }
    // Entries and menus by object name (mnuOpen, magmenu(3), mnu90deg, ...),
    // for tests and Interface Debug; null for a name no entry has.
    QAction *action(const QString &name) const;
    QMenu *menu(const QString &name) const;
    bool isMagnifierVisible() const;
    void hideMagnifier();

    // What each menu computes when it drops down.
    void updateFileMenu();
    void updateEditMenu();
    void updateViewMenu();
    // The enabled states of the File, Edit and View entries, from what the
    // view shows. Also computed whenever the view shows another file, page or
    // picture, so that a shortcut acts on the state at the moment of the key,
    // not on the state of the last time its menu dropped down.
    void updateEntryStates();

    // Activation steps: runs each time the window becomes the active child.
    void activated();

signals:
    // The window has closed; its slot is free again.
    void closed(ImageWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    void wireOwnCommands();
    void hideEntriesByOptions();

    QString tag_ = QStringLiteral("1");
    shell::CommandMenus<ImageCommand> commands_;
    QList<QAction *> magEntries_;
    std::set<QString> damagedTold_; // "file\npage" of damaged pages already told
    ImagingControl *view_ = nullptr;
    ImagingControl *magnifier_ = nullptr;
    ImagingControl *undoCopy_ = nullptr;
    QPlainTextEdit *annotationBox_ = nullptr;
    QListWidget *pageList_ = nullptr;
};
