#include "app/wiring_navigation.h"

void WireNavigationCommands(frmImage *) {}
void WireNavigationToolbar(MDIForm1 &) {}
