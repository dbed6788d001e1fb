/*
 * Connects the menu entries, page list, view and magnifier of one image window, and the toolbar of
 * the master window, to the functions that do the work. Handlers either keep the window they were
 * wired for or ask for the active window when the event arrives. The window is the context object
 * of its connections, so Qt drops them when it is destroyed and its captured pointer is not used
 * by them afterwards. Wire a window once: a second call would connect everything again and run a
 * command twice.
 */
#include "app/wiring_viewing.h"
#include "app/wiring_util.h"

#include <QListWidget>

#include "markup/mouse_tools.h"
#include "shell/master_window.h"
#include "viewer/image_window.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/magnification.h"
#include "viewer/page_navigation.h"
#include "viewer/transforms.h"

void wireViewingCommands(ImageWindow *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    // The position in this list is what chooseMagnification receives, so the order of the entries
    // matters. They are wired through onEntry directly, without the box owner that onCommand sets.
    const auto magnifications = w->magnificationEntries();
    for (int i = 0; i < magnifications.size(); ++i)
        wiring::onEntry(magnifications[i], w, [w, i] { viewer::chooseMagnification(w, i); });
    onCommand(w, ImageCommand::Customize, [w] { viewer::customize(w); });
    onCommand(w, ImageCommand::Fit, [w] { viewer::fitInWindow(w); });
    onCommand(w, ImageCommand::FitWidth, [w] { viewer::fitWidth(w); });
    // The two steps are reciprocal, 1.25 x 0.8 = 1, so the factors of one step in and one step out
    // cancel. Toolbar cases 10 and 11 repeat these factors and have to change with them.
    onCommand(w, ImageCommand::ZoomPlus, [w] { viewer::zoomByFactor(w, 1.25); });
    onCommand(w, ImageCommand::ZoomMinus, [w] { viewer::zoomByFactor(w, 0.8); });
    onCommand(w, ImageCommand::ActualSize, [w] { viewer::actualSize(w); });
    onCommand(w, ImageCommand::Stretch, [w] { viewer::stretchToWindow(w); });
    onCommand(w, ImageCommand::Zoom, [w] { viewer::toggleZoomMenu(w); });
    onCommand(w, ImageCommand::Dithered, [w] { viewer::ditherBlackWhite(w); });
    onCommand(w, ImageCommand::Unsquash, [] { viewer::chooseUnsquash(); });
    onCommand(w, ImageCommand::Refresh, [w] { viewer::refreshView(w); });

    onCommand(w, ImageCommand::Rotate90, [w] { viewer::rotateImage(w, 90); });
    onCommand(w, ImageCommand::Rotate180, [w] { viewer::rotateImage(w, 180); });
    onCommand(w, ImageCommand::Rotate270, [w] { viewer::rotateImage(w, 270); });
    onCommand(w, ImageCommand::FlipHorizontal, [w] { viewer::flipImageHorizontal(w); });
    onCommand(w, ImageCommand::FlipVertical, [w] { viewer::flipImageVertical(w); });
    onCommand(w, ImageCommand::Invert, [] { viewer::invertImage(viewer::activeWindow()); });
    onCommand(w, ImageCommand::Info, [w] { viewer::showImageInfo(w); });

    // The page commands act on the active window, as every menu command does.
    const auto onPageCommand = [w](ImageCommand c, viewer::PageCommandKind kind) {
        // Here w only supplies the entry. The kind is captured by copy because the handler runs
        // after this helper has returned.
        onCommand(w, c, [kind] { viewer::pageCommand(viewer::activeWindow(), kind); });
    };
    onPageCommand(ImageCommand::NextPage, viewer::PageCommandKind::Next);
    onPageCommand(ImageCommand::PreviousPage, viewer::PageCommandKind::Previous);
    onPageCommand(ImageCommand::FirstPage, viewer::PageCommandKind::First);
    onPageCommand(ImageCommand::LastPage, viewer::PageCommandKind::Last);
    onCommand(w, ImageCommand::SelectPage, [] { viewer::selectPage(viewer::activeWindow()); });
    QObject::connect(w->pageList(), &QListWidget::itemClicked, w, [w](QListWidgetItem *item) {
        viewer::pagelistClicked(viewer::activeWindow(), w->pageList()->row(item));
    });

    // Edit > Copy arms the Copy tool; the rectangle does the copying.
    onCommand(w, ImageCommand::Copy, [] { markup::armCopyTool(viewer::activeWindow()); });

    // These events come from this window's own view, so they act on w and not on whichever window
    // is active.
    ImagingControl *view = w->view();
    QObject::connect(view, &ImagingControl::regionDone, w,
                     [w](float l, float t, float r, float b) { markup::RegionDone(w, l, t, r, b); });
    QObject::connect(view, &ImagingControl::keyDown, w,
                     [w](int key, int shift) { markup::ViewKeyDown(w, key, shift); });
    QObject::connect(view, &ImagingControl::mouseEvent, w,
                     [w](int button, int shift, float x, float y) { viewer::viewMouseEvent(w, button, shift, x, y); });
    QObject::connect(view, &ImagingControl::clicked, w, [w] { viewer::viewClicked(w); });
    QObject::connect(view, &ImagingControl::doubleClicked, w, [w] { viewer::viewDoubleClicked(w); });
    QObject::connect(view, &ImagingControl::wheelPastEnd, w,
                     [w](int direction) { markup::ViewWheelPastEnd(w, direction); });
    QObject::connect(view, &ImagingControl::wheelZoom, w,
                     [w](int notches, QPointF at) { viewer::viewWheelZoom(w, notches, at); });

    // The magnifier: a plain left click zooms in (its event without button
    // or shift), a right or shifted click zooms out.
    ImagingControl *magnifier = w->magnifier();
    QObject::connect(magnifier, &ImagingControl::clicked, w, [w] { viewer::magnifierMouseEvent(w, 0, 0, 0, 0); });
    QObject::connect(magnifier, &ImagingControl::mouseEvent, w, [w](int button, int shift, float x, float y) {
        // A plain left click is left to the clicked handler above, or it could zoom twice: Left
        // with shift 0 stops here, while Left with shift 1 goes on.
        if (button != mousebutton::Left || shift != 0)
            viewer::magnifierMouseEvent(w, button, shift, x, y);
    });
}

// One connection serves whichever window is in use, since the active one is looked up at each
// press.
void wireViewingToolbar(MasterWindow &master)
{
    QObject::connect(&master, &MasterWindow::buttonClicked, &master, [](int index) {
        // These numbers are the indexes buttonClicked sends and must stay in step with the master
        // window's buttons. Index 14, for instance, falls to default and does nothing here.
        switch (index) {
        case 9: markup::toggleZoomBoxTool(viewer::activeWindow()); break;
        case 10: viewer::zoomByFactor(viewer::activeWindow(), 1.25); break;
        case 11: viewer::zoomByFactor(viewer::activeWindow(), 0.8); break;
        case 12: viewer::pageButton(viewer::activeWindow(), viewer::PageCommandKind::First); break;
        case 13: viewer::pageButton(viewer::activeWindow(), viewer::PageCommandKind::Previous); break;
        case 17: viewer::pageButton(viewer::activeWindow(), viewer::PageCommandKind::Next); break;
        case 18: viewer::pageButton(viewer::activeWindow(), viewer::PageCommandKind::Last); break;
        default: break; // other subsystems' buttons
        }
    });
}
