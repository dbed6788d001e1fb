/*
 * Builds the main frame and keeps a strip of picture buttons, a help label and the menus in step
 * with user input. Mouse events on a button go to the window, which swaps pictures, shows help
 * text and ends a completed click in buttonClicked; the first two menu commands join the same
 * path. Positions are kept in twips and turned into pixels only when a widget is placed. The strip
 * and the room reserved for it in the MDI area are set together, at construction, on each resize
 * of the area and when the strip height changes.
 */
#include "shell/master_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "platform/accessibility.h"
#include "platform/screen.h"
#include "shell/toolbar_pictures.h"

namespace {

// The MDI area reserves room at its top for the toolbar strip, which lies
// over that room as a child of the area.
class MasterArea : public QMdiArea {
public:
    using QMdiArea::QMdiArea;
    // setViewportMargins() is protected in Qt, so this subclass exists to let the window call it.
    void setTopMargin(int pixels) { setViewportMargins(0, pixels, 0, 0); }
};

// Gives a control-array style name: "Thebutton" and 3 become "Thebutton(3)".
QString arrayName(const char *name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

} // namespace

// One picture button of the strip. It is placed in twips; its pixels follow.
class ToolbarButton : public QLabel {
public:
    ToolbarButton(MasterWindow *master, int index, QWidget *parent) : QLabel(parent), master_(master), index_(index)
    {
        setObjectName(arrayName("Thebutton", index));
        platform::setAccessibleRole(this, QAccessible::Button);
        setAccessibleName(shell::toolbarHelpText(index));
        // The help label is far from most buttons; the tip shows at the pointer.
        setToolTip(shell::toolbarHelpText(index));
        setScaledContents(true);
        // Without tracking, moves would arrive only while a mouse button is held, and hovering
        // would show no help.
        setMouseTracking(true);
    }

    // All four are twips. At 96 dpi, where a pixel is 15 twips, the button is 24 by 22 pixels, one
    // pixel below the top. A change shows only after place().
    double left = 0;
    double top = 15;
    double width = 360;
    double height = 330;
    // Kept beside Qt's enabled state because the menu entries reach clickButton() without any
    // mouse event; this flag stops them there.
    bool disabled = false;

    void place() { setGeometry(platform::twipsRect(left, top, width, height)); }

protected:
    // A disabled widget gets no mouse events: they go on to the strip.
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Accepting the move keeps it from reaching the strip, whose event filter would clear the
        // help text just set.
        master_->hoverButton(index_);
        e->accept();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        master_->pressButton(index_);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Accepted first because clickButton() runs pending events and slots, which may destroy
        // this window; nothing here is touched after that call.
        e->accept();
        // Released outside the button: no click, the pressed picture stays.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            master_->clickButton(index_);
    }

private:
    MasterWindow *master_;
    int index_;
};

MasterWindow::MasterWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MDIForm1"));
    // The registry tells image windows from the master by this tag.
    setProperty("tag", QStringLiteral("Master"));

    auto *area = new MasterArea(this);
    area->setObjectName(QStringLiteral("MDIClient"));
    area->setFrameShape(QFrame::NoFrame);
    area->setBackground(area->palette().brush(QPalette::Dark)); // the workspace colour
    // The area is a MasterArea although the member is a plain QMdiArea; layoutStrip() casts it
    // back and relies on this.
    mdi_ = area;
    // Served as a plain widget, so the toolbar laid over the area is listed
    // beside the image windows (Qt's own MDI interface lists windows only).
    platform::setAccessibleRole(mdi_, QAccessible::LayeredPane);
    setCentralWidget(mdi_);
    mdi_->installEventFilter(this);

    toolbar_ = new QWidget(mdi_);
    toolbar_->setObjectName(QStringLiteral("Imagetoolbar"));
    platform::setAccessibleRole(toolbar_, QAccessible::ToolBar);
    toolbar_->setAccessibleName(QStringLiteral("Toolbar"));
    toolbar_->setAutoFillBackground(true);
    QPalette grey = toolbar_->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    toolbar_->setPalette(grey);
    toolbar_->setMouseTracking(true);
    toolbar_->installEventFilter(this);

    const QSize pictureSize(platform::twipsToPixelsX(360), platform::twipsToPixelsY(330));
    // A null placeholder, so button i sits at index i. Index 0 must never be dereferenced, hence
    // the lower bound of 1 in the checks below.
    buttons_.append(nullptr);
    for (int i = 1; i <= shell::kToolbarButtonCount; ++i) {
        // Button i has its normal picture at i + 20 and its pressed one at i + 40: button 3 uses
        // 23 and 43.
        pictures_[i + 20] = shell::toolbarPicture(i, false, pictureSize, devicePixelRatioF());
        pictures_[i + 40] = shell::toolbarPicture(i, true, pictureSize, devicePixelRatioF());
        auto *b = new ToolbarButton(this, i, toolbar_);
        b->left = 60 + (i - 1) * 360.0; // until the start-up lays the row out
        b->place();
        b->setPixmap(pictures_[i + 20]);
        b->setVisible((i >= 1 && i <= 3) || (i >= 9 && i <= 11));
        buttons_.append(b);
    }

    helpbox_ = new QLabel(toolbar_);
    helpbox_->setObjectName(QStringLiteral("helpbox"));
    helpbox_->setAttribute(Qt::WA_TranslucentBackground);
    helpbox_->setAutoFillBackground(false);
    // Moves over the label fall through to the strip, so they clear the help text.
    helpbox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = helpbox_->font();
    small.setPointSize(8);
    helpbox_->setFont(small);
    // Button 11 starts at 60 + 10 * 360 = 3660 twips, so the label starts at 4120, 100 twips past
    // that button's right edge.
    platform::placeTwips(helpbox_, buttons_[11]->left + 460, 90, 2115, 210);

    // The link text boxes lie below the visible row and are never seen.
    linkbox_ = new QLineEdit(toolbar_);
    linkbox_->setObjectName(QStringLiteral("Linkbox"));
    linkbox2_ = new QLineEdit(toolbar_);
    linkbox2_->setObjectName(QStringLiteral("Linkbox2"));
    for (QLineEdit *box : {linkbox_, linkbox2_}) {
        box->move(0, platform::twipsToPixelsY(600));
        box->hide();
    }

    helpTimer_ = new QTimer(this);
    helpTimer_->setObjectName(QStringLiteral("Timer1"));
    helpTimer_->setInterval(720);
    connect(helpTimer_, &QTimer::timeout, helpbox_, &QLabel::clear);
    helpTimer_->start();

    // Must come before the connects below: until the table is built, command() returns null.
    commands_.build(this, masterCommandRows(), {});
    // The edit and query entries are the buttons 1 and 2, picture switch included.
    connect(command(MasterCommand::Edit), &QAction::triggered, this, [this] { clickButton(1); });
    connect(command(MasterCommand::Query), &QAction::triggered, this, [this] { clickButton(2); });
    connect(command(MasterCommand::Exit), &QAction::triggered, this, [this] { close(); });

    showOwnMenus();
    layoutStrip();
}

MasterWindow::~MasterWindow() = default;

QWidget *MasterWindow::button(int index) const
{
    return index >= 1 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void MasterWindow::setButtonVisible(int index, bool visible)
{
    if (QWidget *b = button(index))
        b->setVisible(visible);
}

bool MasterWindow::isButtonVisible(int index) const
{
    const QWidget *b = button(index);
    // isVisible() would also be false while the window itself is not shown; isHidden() reflects
    // the button's own setting.
    return b && !b->isHidden();
}

void MasterWindow::disableButton(int index)
{
    if (index < 1 || index >= buttons_.size())
        return;
    ToolbarButton *b = buttons_[index];
    // The flag keeps clickButton() and pressButton() from putting a picture back on the cleared
    // button.
    b->disabled = true;
    b->clear();
    b->setEnabled(false);
}

void MasterWindow::clickButton(int index)
{
    if (index < 1 || index >= buttons_.size() || buttons_[index]->disabled)
        return;
    buttons_[index]->setPixmap(pictures_[index + 20]);
    // processEvents() lets the normal picture be painted before the slots run, but it can also
    // deliver an event that deletes this window. The guarded pointer turns null then, and no
    // signal is sent.
    QPointer<MasterWindow> self(this);
    QCoreApplication::processEvents();
    if (self)
        emit buttonClicked(index);
}

QPixmap MasterWindow::picture(int index) const
{
    if (index >= 1 && index < buttons_.size())
        return buttons_[index]->pixmap();
    // 45 gives button 5's pressed picture; 20 and 40 belong to neither range and give a null
    // pixmap.
    if ((index >= 21 && index <= 39) || (index >= 41 && index <= 59))
        return pictures_[index];
    return QPixmap();
}

double MasterWindow::buttonLeft(int index) const
{
    return index >= 1 && index < buttons_.size() ? buttons_[index]->left : 0;
}

void MasterWindow::setButtonLeft(int index, double twips)
{
    if (index < 1 || index >= buttons_.size())
        return;
    buttons_[index]->left = twips;
    buttons_[index]->place();
}

double MasterWindow::buttonWidth(int index) const
{
    return index >= 1 && index < buttons_.size() ? buttons_[index]->width : 0;
}

double MasterWindow::buttonHeight(int index) const
{
    return index >= 1 && index < buttons_.size() ? buttons_[index]->height : 0;
}

void MasterWindow::setStripHeight(double twips)
{
    // The stored height is used again on later resizes, so it must be set before the layout.
    stripHeightTwips_ = twips;
    layoutStrip();
}

void MasterWindow::setHelpboxLeft(double twips)
{
    helpbox_->move(platform::twipsToPixelsX(twips), helpbox_->y());
}

QAction *MasterWindow::action(const QString &name) const
{
    for (const auto &row : masterCommandRows())
        if (row.command && name == QLatin1String(row.objectName))
            return command(*row.command);
    return nullptr;
}

QMenu *MasterWindow::menu(const QString &name) const
{
    // The name of a plain entry matches here too, but its command has no menu, so the result is
    // still null.
    for (const auto &row : masterCommandRows())
        if (row.command && name == QLatin1String(row.objectName))
            return menu(*row.command);
    return nullptr;
}

void MasterWindow::showMenus(const QList<QMenu *> &menus)
{
    QMenuBar *bar = menuBar();
    // Only takes the menus off the bar. They stay alive with their owners and can be shown again
    // later.
    bar->clear();
    for (QMenu *m : menus)
        if (m)
            bar->addMenu(m);
}

void MasterWindow::showOwnMenus()
{
    showMenus(commands_.topMenus());
}

void MasterWindow::closeEvent(QCloseEvent *event)
{
    // Slots connected directly run before the close is accepted, and they cannot refuse it.
    emit closing();
    event->accept();
}

bool MasterWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mdi_ && event->type() == QEvent::Resize)
        layoutStrip();
    else if (watched == toolbar_ && event->type() == QEvent::MouseMove)
        helpbox_->clear(); // over the strip but not over a button
    // Both events are only observed; they go on to their widget as usual.
    return QMainWindow::eventFilter(watched, event);
}

void MasterWindow::pressButton(int index)
{
    if (index >= 1 && index < buttons_.size() && !buttons_[index]->disabled)
        buttons_[index]->setPixmap(pictures_[index + 40]);
}

void MasterWindow::hoverButton(int index)
{
    // Restarting puts the next tick 720 ms after the last movement.
    helpTimer_->start();
    // The index is not checked: the caller is a ToolbarButton passing its own number.
    helpbox_->setText(shell::toolbarHelpText(index));
}

void MasterWindow::layoutStrip()
{
    const int height = platform::twipsToPixelsY(stripHeightTwips_);
    toolbar_->setGeometry(0, 0, mdi_->width(), height);
    // The strip and the area's viewport are siblings, so the strip is raised to stay on top. The
    // margin equals its height, which makes the viewport begin right below it.
    toolbar_->raise();
    static_cast<MasterArea *>(mdi_)->setTopMargin(height);
}
