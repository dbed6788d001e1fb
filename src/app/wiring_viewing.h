#pragma once
class MDIForm1;
class frmImage;

// Viewing commands: magnification, page navigation, transforms, mouse tools
// and the view's keys and events.
void WireViewingCommands(frmImage *window);
// Toolbar buttons of viewing: zoom tool, zoom steps, page buttons.
void WireViewingToolbar(MDIForm1 &master);
