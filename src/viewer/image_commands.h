#pragma once
// The commands of an image window: one value per menu, submenu, entry and
// named separator of its menu bar, and the table the window builds them from.
// The magnification entries are made from the settings at run time and are
// not in the table (ImageWindow::magnificationEntries()).
#include <span>

#include "shell/command_table.h"

enum class ImageCommand {
    // File
    FileMenu,
    Open,
    NewWindow,
    Refresh,
    BrowseNext,
    BrowsePrior,
    OpenNextQuery,
    OpenPriorQuery,
    OpenGroupEnd,
    SaveAs,
    Print,
    SaveGroupEnd,
    ArrangePages,
    Close,
    Query,
    IndexForm,
    Imaging,
    HandOffGroupEnd,
    Exit,
    // Edit
    EditMenu,
    Undo,
    Copy,
    Paste,
    CopyPageText,
    FindGroupStart,
    Find,
    FindNext,
    FindPrevious,
    // Paint
    PaintMenu,
    UndoPaint,
    ConfirmAnnotation,
    CancelAnnotation,
    Annotate,
    BlackFill,
    WhiteFill,
    Highlight,
    Fonts,
    // View
    ViewMenu,
    Customize,
    Fit,
    FitWidth,
    ZoomPlus,
    ZoomMinus,
    ActualSize,
    Zoom,
    Invert,
    RotateMenu,
    Rotate90,
    Rotate180,
    Rotate270,
    MirrorMenu,
    FlipHorizontal,
    FlipVertical,
    Stretch,
    NextPage,
    PreviousPage,
    FirstPage,
    LastPage,
    SelectPage,
    Dithered,
    Unsquash,
    AutoDisplayMenu,
    AutoForward,
    AutoBackward,
    AutoPause,
    AutoInterval,
    Thumbnails,
    Info,
    // Setup, Window, Help
    SetupMenu,
    SystemSetup,
    WindowMenu,
    Cascade,
    Tile,
    ArrangeIcons,
    ClearScreen,
    HelpMenu,
    HelpContents,
    TechInfo,
    Support,
    InterfaceDebug,
    Count // the number of commands, not a command
};

std::span<const shell::CommandRow<ImageCommand>> imageCommandRows();
