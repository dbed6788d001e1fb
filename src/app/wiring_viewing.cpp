#include "app/wiring_viewing.h"

void WireViewingCommands(frmImage *) {}
void WireViewingToolbar(MDIForm1 &) {}
