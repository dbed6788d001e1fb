/*
 * Builds one image window and keeps its menus in step with what its view shows. The constructor
 * creates the child controls, then the menus, then hides entries by the settings. Later, picture
 * changes and menu drop-downs lead to updateEntryStates(), which reads page count, page and image
 * kind from the view. Activation makes the window the current one in the shared application state
 * and runs the start command line once. Closing passes through closeEvent(), which can refuse, and
 * otherwise frees the window's slot before announcing the close. Magnification and fit mode live
 * in the shared state, not in the window.
 */
#include "viewer/image_window.h"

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

ImageWindow::ImageWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImage"));
    // Qt deletes the window after an accepted close, so pointers kept beyond that must be guarded
    // ones such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New"));
    // Sizes are given in twips, 1440 to the inch: at 96 dpi, 15 twips make a pixel and this is 558
    // by 339 pixels.
    resize(platform::twipsToPixelsX(8370), platform::twipsToPixelsY(5085));

    view_ = new ImagingControl(this);
    view_->setObjectName(QStringLiteral("ImageMan1"));
    // The page shown is the one turned: its neighbours are read ahead.
    view_->setReadAheadPages(2);
    // The view is the parent, so the magnifier's position counts from the view's corner and it is
    // clipped to the view.
    magnifier_ = new ImagingControl(view_);
    magnifier_->setObjectName(QStringLiteral("ImageMan2"));
    magnifier_->setAccessibleName(QStringLiteral("Magnifier"));
    magnifier_->setGeometry(0, 0, platform::twipsToPixelsX(2175), platform::twipsToPixelsY(1785));
    magnifier_->hide();
    undoCopy_ = new ImagingControl(this);
    undoCopy_->setObjectName(QStringLiteral("ImageMan3"));
    undoCopy_->hide();
    annotationBox_ = new QPlainTextEdit(this);
    annotationBox_->setObjectName(QStringLiteral("Annotate"));
    annotationBox_->setAccessibleName(QStringLiteral("Annotation text"));
    annotationBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    annotationBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    annotationBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    annotationBox_->hide();
    pageList_ = new QListWidget(this);
    pageList_->setObjectName(QStringLiteral("Pagelist"));
    pageList_->setAccessibleName(QStringLiteral("Pages"));
    platform::placeTwips(pageList_, 120, 60, 855, 1590);
    pageList_->hide();

    // The menus come first: wiring, hiding and the state updates below all look entries up in
    // commands_, which is empty until this call.
    buildMenus();
    wireOwnCommands();
    connect(view_, &ImagingControl::pictureChanged, this, &ImageWindow::updateEntryStates);
    // Told once the load is over, so the page shows behind the box; each
    // damaged page once in the life of the window.
    connect(
        view_, &ImagingControl::damagedPageShown, this,
        [this](const QString &file, int page) {
            // The key holds the file and the zero-based page; insert() reports false for a pair
            // already told. The message counts from one, so page index 2 reads "Page 3". The file
            // name is filled in last, so a percent sign in it is not taken for a placeholder.
            if (!damagedTold_.insert(file + QLatin1Char('\n') + QString::number(page)).second)
                return;
            const platform::BoxOwner owner(this);
            platform::dialogs().message(
                QStringLiteral("Page %1 of %2 is damaged: it is shown as far as it could be read.")
                    .arg(page + 1)
                    .arg(file),
                platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
        },
        Qt::QueuedConnection);

    auto &s = appState();
    // Creation steps that do not need the frame (the registry places and
    // sizes the window once it is in the master's area).
    if (s.view.Magnification == 0) {
        // Zero means no magnification has been set yet. activated() applies the same defaults, so
        // whichever runs first sets them.
        s.view.Magnification = 100;
        s.settings.FitOption = imaging::FitMode::Window;
    }
    if (MasterWindow *host = viewer::imageWindowHost()) {
        // Without a host the window stands alone and there are no toolbar buttons to show.
        for (int i : {4, 5, 6, 8})
            host->setButtonVisible(i, true);
    }
    hideEntriesByOptions();

    // LoadPendingFile() compares this depth with 8 to decide whether to reduce a picture's colors.
    // With no screen the former value stays.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        s.view.ScreenBitsPerPixel = std::int16_t(screen->depth());

    shell::readAnnotationFontSettings(s);
    QFont f(s.settings.AnnotationFontName);
    // Qt rejects a point size of zero or less, so 12 stands in for a missing setting.
    f.setPointSizeF(s.settings.AnnotationFontSize > 0 ? s.settings.AnnotationFontSize : 12);
    f.setBold(s.settings.AnnotationFontBold);
    f.setItalic(s.settings.AnnotationFontItalic);
    annotationBox_->setFont(f);
}

// Menus by the option words, in this order.
void ImageWindow::hideEntriesByOptions()
{
    // Runs once, from the constructor, so a later change of these settings reaches new windows
    // only. The order matters because a later setVisible() overrides an earlier one.
    const auto &s = appState();
    using enum ImageCommand;
    // A hidden QAction does not answer its shortcut either, so hiding switches the whole command
    // off.
    auto hide = [this](std::initializer_list<ImageCommand> commands) {
        for (ImageCommand c : commands)
            command(c)->setVisible(false);
    };
    MasterWindow *host = viewer::imageWindowHost();
    // With no host both flags are false and nothing is hidden on the master's account.
    const bool masterEditHidden = host && !host->command(MasterCommand::Edit)->isVisible();
    const bool masterQueryHidden = host && !host->command(MasterCommand::Query)->isVisible();
    if (s.link.NoDatabaseLink) {
        hide({OpenNextQuery, OpenPriorQuery, Query, IndexForm, Imaging, HandOffGroupEnd});
    } else {
        if (masterEditHidden)
            hide({IndexForm});
        if (masterQueryHidden)
            hide({Query});
    }
    if (s.settings.NoSave)
        hide({SaveAs, SaveText, ArrangePages, SaveGroupEnd});
    if (s.settings.NoPaint)
        hide({PaintMenu});
    // Print stays in the menu, greyed. updateEntryStates() does not touch it, so a menu drop-down
    // does not switch it on again.
    if (s.settings.NoPrint)
        command(Print)->setEnabled(false);
    if (s.settings.NoOpen)
        hide({Open, BrowseNext, BrowsePrior, OpenNextQuery, OpenPriorQuery, OpenGroupEnd});
    if (s.settings.NoSetup)
        hide({SetupMenu});
    // These two entries are set both ways, not only hidden, so the host's button 7 has the last
    // word over the hiding above.
    const bool queryButton = host && host->isButtonVisible(7);
    command(OpenNextQuery)->setVisible(queryButton);
    command(OpenPriorQuery)->setVisible(queryButton);
}

ImageWindow::~ImageWindow() = default;

QString ImageWindow::OriginMemo() const
{
    return view_->Tag();
}
void ImageWindow::setOriginMemo(const QString &memo)
{
    view_->setTag(memo);
}

QMdiSubWindow *ImageWindow::subWindow() const
{
    // Adding the window to the MDI area makes the frame its parent. Before that, or without a
    // host, the cast gives null and callers must test for it.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

bool ImageWindow::isMinimizedWindow() const
{
    const QMdiSubWindow *w = subWindow();
    // Inside the area it is the frame that is minimized, not this widget, so the widget's own
    // state counts only when there is no frame.
    return w ? w->isMinimized() : isMinimized();
}

void ImageWindow::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}
QString ImageWindow::caption() const
{
    return windowTitle();
}

QAction *ImageWindow::action(const QString &name) const
{
    // A top menu is matched by its own name first, then its children are searched at every depth,
    // so submenu entries are found too.
    for (QMenu *m : menus()) {
        if (m->objectName() == name)
            return m->menuAction();
        const auto actions = m->findChildren<QAction *>(name);
        if (!actions.isEmpty())
            return actions.first();
    }
    return nullptr;
}

QMenu *ImageWindow::menu(const QString &name) const
{
    for (QMenu *m : menus()) {
        if (m->objectName() == name)
            return m;
        if (QMenu *sub = m->findChild<QMenu *>(name))
            return sub;
    }
    return nullptr;
}

bool ImageWindow::isMagnifierVisible() const
{
    // isVisible() would also be false while a parent is hidden; isHidden() tells only whether the
    // magnifier itself was put away.
    return !magnifier_->isHidden();
}
void ImageWindow::hideMagnifier()
{
    magnifier_->hide();
}

void ImageWindow::buildMenus()
{
    shell::CommandMenus<ImageCommand>::Options options;
    options.nameMenuActions = true;
    // One entry per magnification, up to the first empty one, at most ten.
    options.runtimeEntries = [this](QMenu *view) {
        const auto &list = appState().settings.MagnificationList;
        for (int i = 0; i < 10 && i < int(list.size()); ++i) {
            // The first entry is made even when blank; a later blank ends the list. For 50, 100,
            // blank, 200 the menu gets magmenu(0) "50%" and magmenu(1) "100%".
            if (i > 0 && shell::trimBlanks(list[i]).isEmpty())
                break;
            auto *a = new QAction(list[i] + "%", view);
            a->setObjectName(QString("magmenu(%1)").arg(i));
            a->setCheckable(true);
            view->addAction(a);
            magEntries_.push_back(a);
        }
    };
    // The callback above fills magEntries_ during this call, at the place the table reserves for
    // run-time entries.
    commands_.build(this, imageCommandRows(), options);

    using enum ImageCommand;
    connect(menu(FileMenu), &QMenu::aboutToShow, this, &ImageWindow::updateFileMenu);
    connect(menu(EditMenu), &QMenu::aboutToShow, this, &ImageWindow::updateEditMenu);
    connect(menu(ViewMenu), &QMenu::aboutToShow, this, &ImageWindow::updateViewMenu);
    QMenu *window = menu(WindowMenu);
    // The list is rebuilt at each drop-down. Old items, known by their windowList property, go
    // before the early returns, so none outlives its window when no child is left. actions()
    // returns a copy, so deleting does not disturb the loop.
    connect(window, &QMenu::aboutToShow, this, [window] {
        // The list of open child windows, for activation.
        for (QAction *a : window->actions())
            if (a->property("windowList").toBool())
                delete a;
        MasterWindow *host = viewer::imageWindowHost();
        if (!host)
            return;
        const auto subs = host->mdiArea()->subWindowList();
        if (subs.isEmpty())
            return;
        QAction *sep = window->addSeparator();
        sep->setProperty("windowList", true);
        int n = 1;
        for (QMdiSubWindow *sw : subs) {
            // The number gives a menu letter: a second child titled "New" reads "&2 New".
            QAction *a = window->addAction(QString("&%1 %2").arg(n++).arg(sw->windowTitle()));
            a->setProperty("windowList", true);
            a->setCheckable(true);
            a->setChecked(sw == host->mdiArea()->activeSubWindow());
            connect(a, &QAction::triggered, host->mdiArea(), [host, sw] { host->mdiArea()->setActiveSubWindow(sw); });
        }
    });
}

void ImageWindow::wireOwnCommands()
{
    using C = ImageCommand;
    connect(command(C::NewWindow), &QAction::triggered, this, [] { viewer::newImageWindow(); });
    // While the magnifier is shown, closeImage() only hides it; the next Close closes the window.
    connect(command(C::Close), &QAction::triggered, this, [this] { viewer::closeImage(this); });
    connect(command(C::Exit), &QAction::triggered, this, [] { viewer::exitProgram(); });
    connect(command(C::ClearScreen), &QAction::triggered, this, [] { viewer::clearScreen(); });
    connect(command(C::Cascade), &QAction::triggered, this, [] { viewer::cascadeImageWindows(); });
    connect(command(C::Tile), &QAction::triggered, this, [] { viewer::tileImageWindows(); });
    connect(command(C::ArrangeIcons), &QAction::triggered, this, [] { viewer::arrangeIcons(); });
}

void ImageWindow::updateFileMenu()
{
    updateEntryStates();
}

void ImageWindow::updateEditMenu()
{
    updateEntryStates();
}

void ImageWindow::updateEntryStates()
{
    using enum ImageCommand;
    ImagingControl *v = view_;
    // File and Edit menus.
    command(ArrangePages)->setEnabled(v->PageCount() >= 2);
    // A vector image can be neither copied nor transformed here, so one flag governs Copy and all
    // the entries below.
    const bool editable = v->ImageKind() != imaging::ImageKind::Vector;
    command(Copy)->setEnabled(editable);

    // View menu: transforms of scanned pages, then the page entries. Flips
    // are transforms too, and a submenu's entries keep their shortcuts when
    // the submenu is disabled.
    for (ImageCommand c :
         {Zoom, RotateMenu, Invert, MirrorMenu, Rotate90, Rotate180, Rotate270, FlipHorizontal, FlipVertical})
        command(c)->setEnabled(editable);

    const int pages = v->PageCount();
    if (pages < 2) {
        for (ImageCommand c : {FirstPage, LastPage, NextPage, PreviousPage, SelectPage, AutoDisplayMenu})
            command(c)->setEnabled(false);
    } else {
        command(AutoDisplayMenu)->setEnabled(true);
        command(SelectPage)->setEnabled(true);
        // Pages count from zero. In a three-page file at page index 2, 2 + 1 equals 3: Last and
        // Next go off, First and Previous stay on.
        const bool first = v->CurrentPage() == 0;
        const bool last = v->CurrentPage() + 1 == pages;
        command(FirstPage)->setEnabled(!first);
        command(PreviousPage)->setEnabled(!first);
        command(LastPage)->setEnabled(!last);
        command(NextPage)->setEnabled(!last);
    }
}

void ImageWindow::updateViewMenu()
{
    const auto &s = appState();
    ImagingControl *v = view_;
    QAction *customize = command(ImageCommand::Customize);
    QAction *fit = command(ImageCommand::Fit);
    QAction *stretch = command(ImageCommand::Stretch);
    QAction *fitWidth = command(ImageCommand::FitWidth);
    // An empty view marks how the next file will be shown.
    const imaging::FitMode mode = v->hasPicture() ? v->FitMode() : s.settings.FitOption;
    fit->setChecked(mode == imaging::FitMode::Window);
    fitWidth->setChecked(mode == imaging::FitMode::Width);
    stretch->setChecked(mode == imaging::FitMode::Stretch);
    // A fit mode sets the scale by itself, so no fixed magnification may be ticked beside it.
    if (mode != imaging::FitMode::Off) {
        for (QAction *m : magEntries_)
            m->setChecked(false);
        customize->setChecked(false);
    } else {
        bool matched = false;
        for (QAction *m : magEntries_) {
            if (matched)
                break; // entries after the match keep their marks
            QString cap = m->text();
            // The number is read back from the label, "75%" giving 75, and must equal the
            // magnification exactly. With 50, 75, 100 and a magnification of 75, the first is
            // cleared, the second ticked and the third left alone.
            const double value = shell::leadingNumber(cap);
            if (value != s.view.Magnification) {
                m->setChecked(false);
            } else {
                m->setChecked(true);
                matched = true;
            }
        }
        if (matched) {
            customize->setText("&Customize ");
            customize->setChecked(false);
        } else {
            // A magnification no entry offers is shown on Customize itself: 130 gives "Customize
            // 130%".
            customize->setText("&Customize " + QString::number(s.view.Magnification) + "%");
            customize->setChecked(true);
        }
    }
    updateEntryStates();
    command(ImageCommand::Zoom)->setChecked(isMagnifierVisible());
}

void ImageWindow::activated()
{
    auto &s = appState();
    // Set before events are processed, because activeWindow() and whatever those events run rely
    // on it.
    s.windows.ActiveImageWindow = this;
    if (s.view.Magnification == 0) {
        s.view.Magnification = 100;
        s.settings.FitOption = imaging::FitMode::Window;
    }
    if (s.view.ZoomFactor == 0)
        s.view.ZoomFactor = 1;
    QCoreApplication::processEvents();
    const QString commandLine = shell::trimBlanks(viewer::programCommandLine());
    if (!commandLine.isEmpty() && !s.link.CommandLineHandled) {
        // Marked before the run: the command may open or activate windows, which brings control
        // back here, and it must not start twice.
        s.link.CommandLineHandled = true;
        setOriginMemo(QString());
        viewer::runCommandLine(commandLine);
    } else {
        // Pending events may have activated another window since.
        viewer::RefreshPageStatus(viewer::activeWindow());
    }
}

void ImageWindow::closeEvent(QCloseEvent *event)
{
    // The load under way still works on this window; it ends within the
    // renderers' time limit, and the window can be closed then.
    if (view_->isLoading()) {
        event->ignore();
        return;
    }
    // A window already marked closed is not asked about unsaved paint again. Refusing here keeps
    // the surrounding frame open as well.
    if (!property("lumenoClosed").toBool() && !viewer::mayLeavePage(this)) {
        event->ignore();
        return;
    }
    // The slot is freed before the signal, so a receiver of closed() can already reuse it. The
    // window object still exists at that point.
    viewer::imageWindowClosed(this);
    emit closed(this);
    QWidget::closeEvent(event);
}

void ImageWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the view, so it is stretched by hand and redrawn for the new size. The
    // resize() in the constructor does not arrive before view_ exists, as Qt holds a hidden
    // widget's resize event until it is shown.
    view_->setGeometry(0, 0, width(), height());
    view_->Display();
}
