#pragma once
class MasterWindow;
class ImageWindow;

// Viewing commands: magnification, page navigation, transforms, mouse tools
// and the view's keys and events.
void wireViewingCommands(ImageWindow *window);
// Toolbar buttons of viewing: zoom tool, zoom steps, page buttons.
void wireViewingToolbar(MasterWindow &master);
