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
    using wiring::onCommandEntry;
    if (!w)
        return;
    for (int i = 0; i < 10; ++i)
        onCommandEntry(w, QStringLiteral("magmenu(%1)").arg(i), [w, i] { ChooseMagnification(w, i); });
    onCommandEntry(w, "mnuCustomize", [w] { Customize(w); });
    onCommandEntry(w, "mnuFit", [w] { FitInWindow(w); });
    onCommandEntry(w, "mnuStretch", [w] { StretchToWindow(w); });
    onCommandEntry(w, "mnuZoomin", [w] { ToggleZoomMenu(w); });
    onCommandEntry(w, "mnuDithered", [w] { DitherBlackWhite(w); });
    onCommandEntry(w, "mnuUnsquash", [] { ChooseUnsquash(); });
    onCommandEntry(w, "mnuRefresh", [w] { RefreshView(w); });

    onCommandEntry(w, "mnu90deg", [w] { RotateImage(w, 90); });
    onCommandEntry(w, "mnu180deg", [w] { RotateImage(w, 180); });
    onCommandEntry(w, "mnu270deg", [w] { RotateImage(w, 270); });
    onCommandEntry(w, "mnuFlip", [w] { FlipImageHorizontal(w); });
    onCommandEntry(w, "mnuFlip2", [w] { FlipImageVertical(w); });
    onCommandEntry(w, "mnuinvert", [] { InvertImage(ActiveWindow()); });
    onCommandEntry(w, "mnuInfo", [w] { ShowImageInfo(w); });

    onCommandEntry(w, "mnunextpg", [] { PageCommand(PageCommandKind::Next); });
    onCommandEntry(w, "mnuprevpg", [] { PageCommand(PageCommandKind::Previous); });
    onCommandEntry(w, "mnufirstpg", [] { PageCommand(PageCommandKind::First); });
    onCommandEntry(w, "mnulastpg", [] { PageCommand(PageCommandKind::Last); });
    onCommandEntry(w, "mnuSelectPg", [] { SelectPage(); });
    QObject::connect(w->Pagelist, &QListWidget::itemClicked, w,
                     [w](QListWidgetItem *item) { PagelistClicked(w->Pagelist->row(item)); });

    // Edit > Copy arms the Copy tool; the rectangle does the copying.
    onCommandEntry(w, "mnuCopy", [] { ArmCopyTool(); });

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
