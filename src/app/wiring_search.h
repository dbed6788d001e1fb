#pragma once
class ImageWindow;

// The text of a window's pages (made in the background from the [Text]
// settings), Edit > Find with its steps, and Edit > Copy Page Text.
void wireSearchCommands(ImageWindow *window);

namespace platform {
class LinkServer;
}

// Find over the command link: the file shown as a file command would show
// it, its hits marked, the answer sent once every page has text.
void wireLinkFind(platform::LinkServer &server);
