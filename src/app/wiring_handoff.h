#pragma once
class MasterWindow;
class ImageWindow;

// The Edit and Query hand-offs and the Help menu of an image window.
void wireHandoffCommands(ImageWindow *window);
// Toolbar buttons 1 and 2 (the master's F11 and F8 entries click them), the
// master's Help menu, and F1 in every window.
void wireHandoffToolbar(MasterWindow &master);
