#include "app/wiring_viewing.h"
#include "app/wiring_util.h"

#include <QListWidget>

#include "markup/mouse_tools.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"
#include "viewer/image_windows.h"
#include "viewer/imaging_control.h"
#include "viewer/magnification.h"
#include "viewer/page_navigation.h"
#include "viewer/transforms.h"

void WireViewingCommands(frmImage *w)
{
    using wiring::onCommand;
    if (!w)
        return;
    const auto magnifications = w->magnificationEntries();
    for (int i = 0; i < magnifications.size(); ++i)
        wiring::onEntry(magnifications[i], w, [w, i] { ChooseMagnification(w, i); });
    onCommand(w, ImageCommand::Customize, [w] { Customize(w); });
    onCommand(w, ImageCommand::Fit, [w] { FitInWindow(w); });
    onCommand(w, ImageCommand::Stretch, [w] { StretchToWindow(w); });
    onCommand(w, ImageCommand::Zoom, [w] { ToggleZoomMenu(w); });
    onCommand(w, ImageCommand::Dithered, [w] { DitherBlackWhite(w); });
    onCommand(w, ImageCommand::Unsquash, [] { ChooseUnsquash(); });
    onCommand(w, ImageCommand::Refresh, [w] { RefreshView(w); });

    onCommand(w, ImageCommand::Rotate90, [w] { RotateImage(w, 90); });
    onCommand(w, ImageCommand::Rotate180, [w] { RotateImage(w, 180); });
    onCommand(w, ImageCommand::Rotate270, [w] { RotateImage(w, 270); });
    onCommand(w, ImageCommand::FlipHorizontal, [w] { FlipImageHorizontal(w); });
    onCommand(w, ImageCommand::FlipVertical, [w] { FlipImageVertical(w); });
    onCommand(w, ImageCommand::Invert, [] { InvertImage(ActiveWindow()); });
    onCommand(w, ImageCommand::Info, [w] { ShowImageInfo(w); });

    onCommand(w, ImageCommand::NextPage, [] { PageCommand(PageCommandKind::Next); });
    onCommand(w, ImageCommand::PreviousPage, [] { PageCommand(PageCommandKind::Previous); });
    onCommand(w, ImageCommand::FirstPage, [] { PageCommand(PageCommandKind::First); });
    onCommand(w, ImageCommand::LastPage, [] { PageCommand(PageCommandKind::Last); });
    onCommand(w, ImageCommand::SelectPage, [] { SelectPage(); });
    QObject::connect(w->Pagelist, &QListWidget::itemClicked, w,
                     [w](QListWidgetItem *item) { PagelistClicked(w->Pagelist->row(item)); });

    // Edit > Copy arms the Copy tool; the rectangle does the copying.
    onCommand(w, ImageCommand::Copy, [] { ArmCopyTool(); });

    ImagingControl *view = w->ImageMan1;
    QObject::connect(view, &ImagingControl::regionDone, w,
                     [w](float l, float t, float r, float b) { RegionDone(w, l, t, r, b); });
    QObject::connect(view, &ImagingControl::keyDown, w, [w](int key, int shift) { ViewKeyDown(w, key, shift); });
    QObject::connect(view, &ImagingControl::mouseEvent, w,
                     [w](int button, int shift, float x, float y) { ViewMouseEvent(w, button, shift, x, y); });
    QObject::connect(view, &ImagingControl::clicked, w, [w] { ViewClicked(w); });
    QObject::connect(view, &ImagingControl::doubleClicked, w, [w] { ViewDoubleClicked(w); });
    QObject::connect(view, &ImagingControl::wheelZoom, w,
                     [w](int notches, QPointF at) { ViewWheelZoom(w, notches, at); });

    // The magnifier: a plain left click zooms in (its event without button
    // or shift), a right or shifted click zooms out.
    ImagingControl *magnifier = w->ImageMan2;
    QObject::connect(magnifier, &ImagingControl::clicked, w, [w] { MagnifierMouseEvent(w, 0, 0, 0, 0); });
    QObject::connect(magnifier, &ImagingControl::mouseEvent, w, [w](int button, int shift, float x, float y) {
        if (button != mousebutton::Left || shift != 0)
            MagnifierMouseEvent(w, button, shift, x, y);
    });
}

void WireViewingToolbar(MDIForm1 &master)
{
    // Fit in Window cancels an annotation under way, whoever carries it out.
    SetFitCancelAnnotationHook([] { RunCancelAnnotation(); });
    QObject::connect(&master, &MDIForm1::buttonClicked, &master, [](int index) {
        switch (index) {
        case 9: ToggleZoomBoxTool(); break;
        case 10: ZoomByFactor(ActiveWindow(), 1.25); break;
        case 11: ZoomByFactor(ActiveWindow(), 0.8); break;
        case 12: PageButton(PageCommandKind::First); break;
        case 13: PageButton(PageCommandKind::Previous); break;
        case 17: PageButton(PageCommandKind::Next); break;
        case 18: PageButton(PageCommandKind::Last); break;
        default: break; // other subsystems' buttons
        }
    });
}
