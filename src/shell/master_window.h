#pragma once
// The master window: the frame that holds the image windows, the picture
// toolbar with its help label, the hidden link text boxes and the menus
// shown while no image window is active. What the buttons and menu entries
// do is wired from above (the application object), through buttonClicked
// and the entries by command.
#include <QList>
#include <QMainWindow>
#include <QPixmap>

#include <array>

#include "shell/master_commands.h"

class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QTimer;

class MasterWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MasterWindow(QWidget *parent = nullptr);
    ~MasterWindow() override;

    QMdiArea *mdiArea() const { return mdi_; }

    // Toolbar buttons Thebutton(1) .. Thebutton(19).
    QWidget *button(int index) const;
    void setButtonVisible(int index, bool visible);
    bool isButtonVisible(int index) const; // the button's own visibility flag
    // "noopen"/"noprint": the button loses its picture and is disabled.
    void disableButton(int index);
    // A click on button i: the normal picture again, pending events run,
    // then buttonClicked(i). Nothing happens for a disabled button.
    void clickButton(int index);
    // Thebutton(i)'s picture: the one shown for 1..19, the stored normal
    // (21..39) and pressed (41..59) pictures.
    QPixmap picture(int index) const;
    // Button placement in twips; the widgets follow, converted to pixels.
    double buttonLeft(int index) const;
    void setButtonLeft(int index, double twips);
    double buttonWidth(int index) const;
    double buttonHeight(int index) const;
    void setStripHeight(double twips);
    void setHelpboxLeft(double twips);
    QLabel *helpbox() const { return helpbox_; }
    QTimer *helpTimer() const { return helpTimer_; }
    QWidget *toolbarStrip() const { return toolbar_; }
    QLineEdit *linkbox() const { return linkbox_; }
    QLineEdit *linkbox2() const { return linkbox2_; }

    // The menu entries by command; never null for a command of the enum.
    QAction *command(MasterCommand c) const { return commands_.action(c); }
    // The menu of FileMenu, SetupMenu, HelpMenu.
    QMenu *menu(MasterCommand c) const { return commands_.menu(c); }
    // Entries and menus by object name (mnuEdit, mnuSystemSetup, mnu, ...),
    // for tests and Interface Debug; null for a name no entry has.
    QAction *action(const QString &name) const;
    QMenu *menu(const QString &name) const;

    // The menu bar shows the active image window's menus, or the master's own.
    void showMenus(const QList<QMenu *> &menus);
    void showOwnMenus();

signals:
    // A click on button i (or the menu entries standing for it), after the
    // button has taken its normal picture again.
    void buttonClicked(int index);
    // The master window is closing (Exit or any other way); the application
    // saves the exit settings and ends the program.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ToolbarButton;
    void pressButton(int index);
    void hoverButton(int index);
    void layoutStrip();

    QMdiArea *mdi_ = nullptr;
    QWidget *toolbar_ = nullptr;
    QLabel *helpbox_ = nullptr;
    QTimer *helpTimer_ = nullptr;
    QLineEdit *linkbox_ = nullptr;
    QLineEdit *linkbox2_ = nullptr;
    QList<class ToolbarButton *> buttons_; // index 0 unused
    std::array<QPixmap, 60> pictures_; // Thebutton(21..39) and (41..59)
    shell::CommandMenus<MasterCommand> commands_;
    double stripHeightTwips_ = 390;
};

// The start-up sequence on shell::appState() up to and including naming the
// link topic; the imaging hand-off that ends it is run by the caller afterwards.
void runStartupSequence(MasterWindow &master);
// Once the window is shown: makes its outer size, frame included, the size
// the start-up gave, when it opens in the normal state.
void applyMasterFrame(MasterWindow &master);
