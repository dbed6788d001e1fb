#include "app/wiring_output.h"

#include <QAction>

#include "output/page_arrangement.h"
#include "output/save_as.h"
#include "shell/master_window.h"
#include "viewer/frm_image.h"

void WireOutputCommands(frmImage *w)
{
    if (QAction *a = w->action("mnuSaveAs"))
        QObject::connect(a, &QAction::triggered, w, [] { output::ShowSaveAsDialog(); });
    if (QAction *a = w->action("mnuArrangePage"))
        QObject::connect(a, &QAction::triggered, w, [] { output::ShowArrangePages(); });
}

void WireOutputToolbar(MDIForm1 &) {}
