/*
 * Builds an image window with its page control, magnifier, annotation box, page list and menus,
 * and keeps the menu entries in step with the page shown. The constructor makes the controls, then
 * the menus, then the connections, and last hides what the settings switch off. Entries are found
 * by object name through action() and menu(), so the names tie the parts together. A changed
 * picture or an opening menu leads to updateEntryStates, which reads the state from ImageMan1. The
 * window shares magnification, options and the active window with the rest of the program through
 * appState().
 */
#include "viewer/frm_image.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>

#include "platform/dialogs.h"
#include "platform/screen.h"
#include "shell/app_state.h"
#include "shell/master_window.h"
#include "shell/numbers.h"
#include "shell/settings.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/unsaved_paint.h"

using shell::appState;

frmImage::frmImage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImage"));
    // Qt deletes the window once a close is accepted, so no pointer to it may be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New"));
    // Qt holds the resize event back until the window is shown, so resizeEvent finds ImageMan1
    // already made.
    resize(platform::twipsToPixelsX(8370), platform::twipsToPixelsY(5085));

    ImageMan1 = new ImagingControl(this);
    ImageMan1->setObjectName(QStringLiteral("ImageMan1"));
    // The page shown is the one turned: its neighbours are read ahead.
    ImageMan1->setReadAheadPages(2);
    // A child of the page control, not of the window: it lies over the page, is clipped to it, and
    // its position counts from the page's corner.
    ImageMan2 = new ImagingControl(ImageMan1);
    ImageMan2->setObjectName(QStringLiteral("ImageMan2"));
    ImageMan2->setAccessibleName(QStringLiteral("Magnifier"));
    ImageMan2->setGeometry(0, 0, platform::twipsToPixelsX(2175), platform::twipsToPixelsY(1785));
    ImageMan2->hide();
    ImageMan3 = new ImagingControl(this);
    ImageMan3->setObjectName(QStringLiteral("ImageMan3"));
    ImageMan3->hide();
    Annotate = new QPlainTextEdit(this);
    Annotate->setObjectName(QStringLiteral("Annotate"));
    Annotate->setAccessibleName(QStringLiteral("Annotation text"));
    Annotate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Annotate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Annotate->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Annotate->hide();
    Pagelist = new QListWidget(this);
    Pagelist->setObjectName(QStringLiteral("Pagelist"));
    Pagelist->setAccessibleName(QStringLiteral("Pages"));
    platform::placeTwips(Pagelist, 120, 60, 855, 1590);
    Pagelist->hide();

    buildMenus();
    // Must follow buildMenus, because the commands are looked up by name among the finished menus.
    wireOwnCommands();
    // Entries are updated with the picture and not only when a menu opens, because a shortcut
    // works without its menu ever being shown.
    connect(ImageMan1, &ImagingControl::pictureChanged, this, &frmImage::updateEntryStates);
    // Told once the load is over, so the page shows behind the box; each
    // damaged page once in the life of the window.
    connect(ImageMan1, &ImagingControl::damagedPageShown, this, [this](const QString &file, int page) {
        // The insert reports whether the key is new, so it tests and remembers in one step. The
        // line break keeps file and page apart: without it, page 11 of "a" and page 1 of "a1"
        // would share a key. Pages count from 0 here and from 1 in the message.
        if (!damagedTold_.insert(file + QLatin1Char('\n') + QString::number(page)).second)
            return;
        platform::dialogs().message(QStringLiteral("Page %1 of %2 is damaged: it is shown as far as it could be read.")
                                        .arg(page + 1)
                                        .arg(file),
                                    platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
    }, Qt::QueuedConnection);

    auto &s = appState();
    // Creation steps that do not need the frame (the registry places and
    // sizes the window once it is in the master's area).
    if (s.Magnification == 0) {
        // A magnification of 0 counts as not yet set. activated() applies the same defaults, for
        // the case that the value is 0 again by then.
        s.Magnification = 100;
        s.FitOption = 1;
    }
    // There may be no master window, so each use of the host in this constructor is guarded.
    if (MDIForm1 *host = ImageWindowHost()) {
        for (int i : {4, 5, 6, 8})
            host->setButtonVisible(i, true);
    }
    // Menus by the option words, in this order.
    auto hideEntry = [this](const char *name) {
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setVisible(false);
    };
    // The entries of this window follow the master's menus: what is hidden there gets hidden here.
    // The two results matter only while the database link is on, since the other branch hides both
    // entries anyway.
    const bool masterEditHidden = ImageWindowHost() && ImageWindowHost()->action("mnuEdit")
                                  && !ImageWindowHost()->action("mnuEdit")->isVisible();
    const bool masterQueryHidden = ImageWindowHost() && ImageWindowHost()->action("mnuQuery")
                                   && !ImageWindowHost()->action("mnuQuery")->isVisible();
    // Each option word in this block acts at exactly 1.
    if (s.NoDatabaseLink == 1) {
        for (const char *n : {"mnuOpenNextQ", "mnuOpenPriorQ", "mnuQuerySub", "mnuIndexForm", "mnuImaging", "dash72"})
            hideEntry(n);
    } else {
        if (masterEditHidden)
            hideEntry("mnuIndexForm");
        if (masterQueryHidden)
            hideEntry("mnuQuerySub");
    }
    if (s.NoSave == 1)
        for (const char *n : {"mnuSaveAs", "mnuArrangePage", "mnuSep(1)"})
            hideEntry(n);
    if (s.NoPaint == 1)
        menu("mnuPaint")->menuAction()->setVisible(false);
    // Printing is greyed out where the other options hide their entries. updateEntryStates does
    // not touch this entry, so it does not turn it on again.
    if (s.NoPrint == 1)
        action("mnuPrint")->setEnabled(false);
    if (s.NoOpen == 1)
        for (const char *n : {"mnuOpen", "mnuBrowseNext", "mnuBorowsePrior", "mnuOpenNextQ", "mnuOpenPriorQ", "dash26"})
            hideEntry(n);
    if (s.NoSetup == 1)
        menu("mnuSetup")->menuAction()->setVisible(false);
    // Comes after the option blocks and has the last word on these two entries: they show exactly
    // when button 7 of the master window does, and stay hidden when there is no master window.
    const bool queryButton = ImageWindowHost() && ImageWindowHost()->isButtonVisible(7);
    action("mnuOpenNextQ")->setVisible(queryButton);
    action("mnuOpenPriorQ")->setVisible(queryButton);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        s.ScreenBitsPerPixel = std::int16_t(screen->depth());

    // The settings have to be read before the font is built from them. A stored size of zero or
    // less becomes 12, because Qt accepts only point sizes above zero.
    shell::readAnnotationFontSettings(s);
    QFont f(s.AnnotationFontName);
    f.setPointSizeF(s.AnnotationFontSize > 0 ? s.AnnotationFontSize : 12);
    f.setBold(s.AnnotationFontBold != 0);
    f.setItalic(s.AnnotationFontItalic != 0);
    Annotate->setFont(f);
}

frmImage::~frmImage() = default;

// The memo has no field of its own: it is kept in the tag of the page control, so setting that tag
// elsewhere changes the memo too.
QString frmImage::OriginMemo() const { return ImageMan1->Tag(); }
void frmImage::setOriginMemo(const QString &memo) { ImageMan1->setTag(memo); }

// A QMdiArea wraps each window in a QMdiSubWindow that becomes its parent. For a window outside
// such an area the cast gives null, and callers have to check for it.
QMdiSubWindow *frmImage::subWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

// Inside an MDI area it is the wrapping subwindow that gets minimised, so the widget's own state
// is asked only without one.
bool frmImage::isMinimizedWindow() const
{
    const QMdiSubWindow *w = subWindow();
    return w ? w->isMinimized() : isMinimized();
}

void frmImage::setCaption(const QString &caption) { setWindowTitle(caption); }
QString frmImage::caption() const { return windowTitle(); }

// Finds an entry by name: a top menu gives its own menu action, otherwise the menu's children are
// searched at all depths, submenus included. An unknown name gives null, and many callers use the
// result unchecked, so an entry renamed in buildMenus must be renamed in each lookup too.
QAction *frmImage::action(const QString &name) const
{
    for (QMenu *m : menus_) {
        if (m->objectName() == name)
            return m->menuAction();
        const auto actions = m->findChildren<QAction *>(name);
        if (!actions.isEmpty())
            return actions.first();
    }
    return nullptr;
}

// The counterpart of action() for menus: it searches the top menus and the submenus below them,
// and gives null for a plain entry or an unknown name.
QMenu *frmImage::menu(const QString &name) const
{
    for (QMenu *m : menus_) {
        if (m->objectName() == name)
            return m;
        if (QMenu *sub = m->findChild<QMenu *>(name))
            return sub;
    }
    return nullptr;
}

// Asks for the magnifier's own hidden flag. isVisible() would also say no while the window around
// it is not shown.
bool frmImage::isMagnifierVisible() const { return !ImageMan2->isHidden(); }
void frmImage::hideMagnifier() { ImageMan2->hide(); }

// Keeps the menu in menus_, the list that action() and menu() search; a menu made without this
// call would not be found.
QMenu *frmImage::addMenu(const QString &name, const QString &title)
{
    auto *m = new QMenu(title, this);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    menus_.push_back(m);
    return m;
}

// The name goes on both the submenu and its action, because menu() looks for the one and action()
// for the other.
QMenu *frmImage::addSubMenu(QMenu *parent, const QString &name, const QString &title)
{
    QMenu *m = parent->addMenu(title);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

// The menu must be the parent of the action: adding an action to a menu does not make it a child,
// and action() finds only children.
QAction *frmImage::addEntry(QMenu *m, const QString &name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *a = new QAction(caption, m);
    a->setObjectName(name);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    m->addAction(a);
    return a;
}

// A name is given only where a separator has to be hidden together with the entries beside it,
// such as dash26 with the browse entries.
static QAction *addSeparator(QMenu *m, const QString &name = {})
{
    QAction *a = m->addSeparator();
    a->setParent(m);
    if (!name.isEmpty())
        a->setObjectName(name);
    return a;
}

// Makes the entries with their names, captions and keys, but mostly without handlers: apart from
// the window list, the commands are connected afterwards. Entries that depend on the page are set
// right by the update methods, which File, Edit and View call as they open.
void frmImage::buildMenus()
{
    using K = QKeySequence;
    QMenu *file = addMenu("mnuFile", "&File");
    addEntry(file, "mnuOpen", "&Open Image File", K(Qt::CTRL | Qt::Key_O));
    addEntry(file, "mnuNew", "&New Image Window", K(Qt::CTRL | Qt::Key_Insert));
    addEntry(file, "mnuRefresh", "&Refresh", K(Qt::Key_F3));
    addSeparator(file);
    addEntry(file, "mnuBrowseNext", "Open - Next Image File ", K(Qt::Key_F5));
    addEntry(file, "mnuBorowsePrior", "Open - Prior Image File", K(Qt::Key_F4));
    addEntry(file, "mnuOpenNextQ", "Open - Next Image (Query) ", K(Qt::SHIFT | Qt::Key_F5));
    addEntry(file, "mnuOpenPriorQ", "Open - Prior Image (Query)", K(Qt::SHIFT | Qt::Key_F4));
    addSeparator(file, "dash26");
    addEntry(file, "mnuSaveAs", "&Save Image As", K(Qt::CTRL | Qt::Key_S));
    addEntry(file, "mnuPrint", "&Print Image", K(Qt::CTRL | Qt::Key_P));
    addSeparator(file, "mnuSep(1)");
    addEntry(file, "mnuArrangePage", "Renumber/Delete Pages");
    addSeparator(file);
    addEntry(file, "mnuClose", "&Close Image");
    addSeparator(file);
    addEntry(file, "mnuQuerySub", "&Query", K(Qt::Key_F8));
    addEntry(file, "mnuIndexForm", "&Data Index and Editing", K(Qt::Key_F11));
    addEntry(file, "mnuImaging", "&Imaging", K(Qt::Key_F12));
    addSeparator(file, "dash72");
    addEntry(file, "mnuExit", "E&xit");
    connect(file, &QMenu::aboutToShow, this, &frmImage::updateFileMenu);

    QMenu *edit = addMenu("mnuEdit", "&Edit");
    addEntry(edit, "mnuUndo", "&Undo");
    addSeparator(edit);
    addEntry(edit, "mnuCopy", "&Copy", K(Qt::CTRL | Qt::Key_C));
    addEntry(edit, "mnuPaste", "&Paste", K(Qt::CTRL | Qt::Key_V));
    connect(edit, &QMenu::aboutToShow, this, &frmImage::updateEditMenu);

    QMenu *paint = addMenu("mnuPaint", "&Paint");
    addEntry(paint, "mnuUndoPaint", "&Undo");
    addSeparator(paint);
    addEntry(paint, "mnuConfirmAnnotate", "Annotate - &Insert", K(Qt::SHIFT | Qt::Key_Insert));
    addEntry(paint, "mnuCancelAnnotate", "Annotate - Ca&ncel", K(Qt::SHIFT | Qt::Key_Delete));
    addSeparator(paint);
    // The four paint modes differ only in name, caption and key. Shift is added to each, which
    // keeps Shift+F8 for white-fill apart from the plain F8 of the query entry.
    for (auto [n, c, k] : {std::tuple{"mnuAnnotate", "&Annotate Text", Qt::Key_F6},
                           std::tuple{"mnuBlackFill", "&Black-fill", Qt::Key_F7},
                           std::tuple{"mnuWhiteFill", "&White-fill", Qt::Key_F8},
                           std::tuple{"mnuHighlight", "&Highlight", Qt::Key_F9}}) {
        addEntry(paint, n, c, K(Qt::SHIFT | k))->setCheckable(true);
    }
    addSeparator(paint);
    addEntry(paint, "mnuFonts", "&Fonts");

    QMenu *view = addMenu("mnuView", "&View");
    // One entry per magnification, up to the first empty one, at most ten.
    const auto &list = appState().MagnificationList;
    for (int i = 0; i < 10 && i < int(list.size()); ++i) {
        if (i > 0 && shell::trimBlanks(list[i]).isEmpty())
            break;
        // The caption also serves as data: updateViewMenu reads the number back from it to find
        // the entry that matches the current magnification. The first entry is made even when its
        // text is blank.
        QAction *a = addEntry(view, QString("magmenu(%1)").arg(i), list[i] + "%");
        a->setCheckable(true);
        magEntries_.push_back(a);
    }
    addEntry(view, "mnuCustomize", "&Customize")->setCheckable(true);
    addEntry(view, "mnuFit", "&Fit in Window", K(Qt::CTRL | Qt::Key_F))->setCheckable(true);
    addSeparator(view);
    addEntry(view, "mnuZoomin", "&Zoom", K(Qt::CTRL | Qt::Key_Z))->setCheckable(true);
    addEntry(view, "mnuinvert", "&Invert");
    QMenu *rotate = addSubMenu(view, "mnurotate", "&Rotate");
    addEntry(rotate, "mnu90deg", "&90 Degrees", K(Qt::CTRL | Qt::Key_L));
    addEntry(rotate, "mnu180deg", "&180 Degrees", K(Qt::CTRL | Qt::Key_R));
    addEntry(rotate, "mnu270deg", "&270 Degrees");
    QMenu *mirror = addSubMenu(view, "mnuMirror", "Flip (Mirror)");
    addEntry(mirror, "mnuFlip", "&Horizontal");
    addEntry(mirror, "mnuFlip2", "&Vertical");
    QAction *stretch = addEntry(view, "mnuStretch", "&Stretch to Window");
    stretch->setCheckable(true);
    stretch->setVisible(false);
    addSeparator(view);
    // The page entries start disabled because a new window has no pages; updateEntryStates enables
    // them once there are at least two.
    addEntry(view, "mnunextpg", "&Next Page", K(Qt::CTRL | Qt::Key_N))->setEnabled(false);
    addEntry(view, "mnuprevpg", "&Previous Page")->setEnabled(false);
    addEntry(view, "mnufirstpg", "&First Page")->setEnabled(false);
    addEntry(view, "mnulastpg", "&Last Page")->setEnabled(false);
    addEntry(view, "mnuSelectPg", "Select &Page")->setEnabled(false);
    addSeparator(view);
    addEntry(view, "mnuDithered", "&Dithered (BW)");
    addEntry(view, "mnuUnsquash", "&Unsquash");
    addSeparator(view);
    QMenu *autoDisplay = addSubMenu(view, "mnuAutoDisplay", "Auto &Display");
    autoDisplay->menuAction()->setEnabled(false);
    addEntry(autoDisplay, "mnuForward", "&Forward");
    addEntry(autoDisplay, "mnuBackward", "&Backward");
    addEntry(autoDisplay, "mnuPause", "&Pause");
    addEntry(autoDisplay, "mnuInterval", "Interval Setting (speed)");
    addEntry(view, "mnuThumbnail", "&Thumbnail", K(Qt::CTRL | Qt::Key_T));
    addEntry(view, "mnuInfo", "Info");
    connect(view, &QMenu::aboutToShow, this, &frmImage::updateViewMenu);

    QMenu *setup = addMenu("mnuSetup", "S&etup");
    addEntry(setup, "mnuSystemsetup", "S&etup, Preferences");

    QMenu *window = addMenu("mnuWindow", "&Window");
    addEntry(window, "mnuCascade", "&Cascade");
    addEntry(window, "mnuTile", "&Tile");
    addEntry(window, "mnuArrange", "&Arrange Icons");
    addSeparator(window);
    addEntry(window, "mnuclear", "&Clear Screen");
    // The list is built anew at each opening, so windows opened, closed or renamed since the last
    // time are shown correctly. The property marks what an earlier opening added, and only that is
    // deleted; the fixed entries above stay.
    connect(window, &QMenu::aboutToShow, this, [window] {
        // The list of open child windows, for activation.
        for (QAction *a : window->actions())
            if (a->property("windowList").toBool())
                delete a;
        MDIForm1 *host = ImageWindowHost();
        if (!host)
            return;
        const auto subs = host->mdiArea()->subWindowList();
        if (subs.isEmpty())
            return;
        // The separator carries the mark as well, or one more would pile up with each opening.
        QAction *sep = window->addSeparator();
        sep->setProperty("windowList", true);
        int n = 1;
        for (QMdiSubWindow *sw : subs) {
            QAction *a = window->addAction(QString("&%1 %2").arg(n++).arg(sw->windowTitle()));
            a->setProperty("windowList", true);
            a->setCheckable(true);
            a->setChecked(sw == host->mdiArea()->activeSubWindow());
            // The connection belongs to the MDI area and ends with it. The window pointer is good
            // for this opening only, as the next one deletes the entry.
            connect(a, &QAction::triggered, host->mdiArea(), [host, sw] {
                host->mdiArea()->setActiveSubWindow(sw);
            });
        }
    });

    QMenu *help = addMenu("mnuHelp", "&Help");
    addEntry(help, "mnuAbout", "Online &Help ");
    addEntry(help, "mnuTechinfo", "&TechInfo");
    addEntry(help, "mnuSupport", "Technical &Support");
    addEntry(help, "mnuDebug", "Interface &Debug");
}

// Connects the commands that handle windows and the program as a whole. Only the close command
// needs to know this window; the others call free functions. The window is the context of each
// connection, so they end when it is deleted.
void frmImage::wireOwnCommands()
{
    connect(action("mnuNew"), &QAction::triggered, this, [] { NewImageWindow(); });
    connect(action("mnuClose"), &QAction::triggered, this, [this] { CloseImage(this); });
    connect(action("mnuExit"), &QAction::triggered, this, [] { ExitProgram(); });
    connect(action("mnuclear"), &QAction::triggered, this, [] { ClearScreen(); });
    connect(action("mnuCascade"), &QAction::triggered, this, [] { CascadeImageWindows(); });
    connect(action("mnuTile"), &QAction::triggered, this, [] { TileImageWindows(); });
    connect(action("mnuArrange"), &QAction::triggered, this, [] { ArrangeIcons(); });
}

void frmImage::updateFileMenu()
{
    updateEntryStates();
}

void frmImage::updateEditMenu()
{
    updateEntryStates();
}

// Brings the entries in line with the page in ImageMan1. It changes only whether they are enabled,
// so entries hidden by the settings stay hidden, and it can be called at any time after
// buildMenus.
void frmImage::updateEntryStates()
{
    ImagingControl *v = ImageMan1;
    // File and Edit menus.
    action("mnuArrangePage")->setEnabled(v->PageCount() >= 2);
    // One flag decides over copying, the magnifier and the transforms: pages of kind 1 get none of
    // them. The page entries further down do not depend on it.
    const bool editable = v->ImageKind() != 1;
    action("mnuCopy")->setEnabled(editable);

    // View menu: transforms of scanned pages, then the page entries.
    action("mnuZoomin")->setEnabled(editable);
    action("mnurotate")->setEnabled(editable);
    action("mnuinvert")->setEnabled(editable);
    // The entry next to those two: flips are transforms too.
    action("mnuMirror")->setEnabled(editable);
    // A submenu's entries keep their shortcuts when the submenu is disabled.
    for (const char *n : {"mnu90deg", "mnu180deg", "mnu270deg", "mnuFlip", "mnuFlip2"})
        action(n)->setEnabled(editable);

    // Pages count from 0. Of three pages, page 0 disables first and previous, page 2 disables next
    // and last, and page 1 leaves all four on. Without a second page there is nowhere to go, so an
    // empty control takes the same branch as a single page.
    const int pages = v->PageCount();
    QAction *autoDisplay = action("mnuAutoDisplay");
    if (pages < 2) {
        for (const char *n : {"mnufirstpg", "mnulastpg", "mnunextpg", "mnuprevpg", "mnuSelectPg"})
            action(n)->setEnabled(false);
        autoDisplay->setEnabled(false);
    } else {
        autoDisplay->setEnabled(true);
        action("mnuSelectPg")->setEnabled(true);
        const bool first = v->CurrentPage() == 0;
        const bool last = v->CurrentPage() + 1 == pages;
        action("mnufirstpg")->setEnabled(!first);
        action("mnuprevpg")->setEnabled(!first);
        action("mnulastpg")->setEnabled(!last);
        action("mnunextpg")->setEnabled(!last);
    }
}

// Sets the marks of the View menu from two sources: the fit mode comes from this window's control,
// the magnification from the shared state. A fit mode other than 0 goes first and clears the marks
// of the magnifications, because the page is then not shown at a fixed percentage.
void frmImage::updateViewMenu()
{
    const auto &s = appState();
    ImagingControl *v = ImageMan1;
    QAction *customize = action("mnuCustomize");
    QAction *fit = action("mnuFit");
    QAction *stretch = action("mnuStretch");
    if (v->FitMode() != 0) {
        for (QAction *m : magEntries_)
            m->setChecked(false);
        customize->setChecked(false);
        fit->setChecked(v->FitMode() == 1);
        stretch->setChecked(v->FitMode() == 2);
    } else {
        fit->setChecked(false);
        stretch->setChecked(false);
        bool matched = false;
        for (QAction *m : magEntries_) {
            if (matched)
                break; // entries after the match keep their marks
            QString cap = m->text();
            // The comparison is exact, so a magnification of 33.3 does not mark an entry of 33%.
            const double value = shell::leadingNumber(cap);
            if (value != s.Magnification) {
                m->setChecked(false);
            } else {
                m->setChecked(true);
                matched = true;
            }
        }
        // Without a match the custom entry stands in and names the value: at 75 with entries of
        // 50% and 100%, both lose their marks and the entry reads "Customize 75%" with a mark.
        // With a match the number is taken out of its text again.
        if (matched) {
            customize->setText("&Customize ");
            customize->setChecked(false);
        } else {
            customize->setText("&Customize " + QString::number(s.Magnification) + "%");
            customize->setChecked(true);
        }
    }
    updateEntryStates();
    // A checkable entry flips its own mark when clicked, so the mark is set from what is really on
    // the screen.
    action("mnuZoomin")->setChecked(isMagnifierVisible());
}

// Makes this window the active one in the shared state, fills in display values that are still 0,
// and then either runs the program's command line or refreshes the page status.
void frmImage::activated()
{
    auto &s = appState();
    s.ActiveImageWindow = this;
    if (s.Magnification == 0) {
        s.Magnification = 100;
        s.FitOption = 1;
    }
    if (s.ZoomFactor == 0)
        s.ZoomFactor = 1;
    // Waiting events, such as painting, are handled before the command line starts. Their handlers
    // run in the middle of this method, so the active window is set before this call.
    QCoreApplication::processEvents();
    const QString commandLine = shell::trimBlanks(ProgramCommandLine());
    if (!commandLine.isEmpty() && s.CommandLineHandled == 0) {
        // Set before the run, so that an activation caused by the command line itself takes the
        // other branch and does not start it a second time.
        s.CommandLineHandled = 1;
        setOriginMemo(QString());
        RunCommandLine(commandLine);
    } else {
        RefreshPageStatus();
    }
}

// The order counts: a running load refuses the close outright, then MayLeavePage may refuse it,
// and only after both is the rest of the program told. A refusal must ignore the event, or Qt
// would go on to close and delete the window.
void frmImage::closeEvent(QCloseEvent *event)
{
    // The load under way still works on this window; it ends within the
    // renderers' time limit, and the window can be closed then.
    if (ImageMan1->isLoading()) {
        event->ignore();
        return;
    }
    // A window already marked with the property closes without the question.
    if (!property("lumenoClosed").toBool() && !MayLeavePage(this)) {
        event->ignore();
        return;
    }
    // The window is still whole during these two calls, so receivers of closed() may use the
    // pointer, but must not keep it.
    ImageWindowClosed(this);
    emit closed(this);
    QWidget::closeEvent(event);
}

// The page control fills the whole window, and the magnifier moves along as its child. Display
// comes after the new geometry, so that it works with the new size.
void frmImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ImageMan1->setGeometry(0, 0, width(), height());
    ImageMan1->Display();
}
