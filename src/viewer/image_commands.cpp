/*
 * Lays out the image window's whole menu bar as one constant table and hands it out as a read-only
 * span. Order is structure: entries belong to the menu row above them, and a submenu runs from its
 * subMenu row to endSubMenu. ImageWindow::buildMenus() passes the rows to its CommandMenus, after
 * which entries are reached by ImageCommand value or by object name. Nothing here acts on a
 * command; the window connects, hides, enables and ticks the entries after they are built.
 */
#include "viewer/image_commands.h"

namespace {

using R = shell::Rows<ImageCommand>;
using enum ImageCommand;
using shell::RowFlag;
// Qt flips the tick of a checkable action by itself when it is triggered. The View entries are
// therefore ticked afresh from the real view state in ImageWindow::updateViewMenu() each time that
// menu drops down.
constexpr RowFlag kCheck = RowFlag::Checkable;
// Page entries start disabled because they need at least two pages.
// ImageWindow::updateEntryStates() sets each of them again from the page count and the current
// page, so this is only the state before the first update.
constexpr RowFlag kOff = RowFlag::Disabled;

// The quoted name in a row is a lookup key for ImageWindow::action() and menu(), not shown text,
// so changing its spelling breaks lookups by that name. The ampersand in the label marks the menu
// letter. A key must stay unique among the window's enabled entries, since Qt triggers neither of
// two actions that share a shortcut. A separator carries a command only where code must reach it:
// OpenGroupEnd, for instance, is hidden together with Open and the browse entries, while a plain
// separator() cannot be addressed.
constexpr R::Row kRows[] = {
    R::menu(FileMenu, "mnuFile", "&File"),
    R::entry(Open, "mnuOpen", "&Open Image File", Qt::CTRL | Qt::Key_O),
    R::entry(NewWindow, "mnuNew", "&New Image Window", Qt::CTRL | Qt::Key_Insert),
    R::entry(Refresh, "mnuRefresh", "&Refresh", Qt::Key_F3),
    R::separator(),
    R::entry(BrowseNext, "mnuBrowseNext", "Open - Next Image File ", Qt::Key_F5),
    R::entry(BrowsePrior, "mnuBorowsePrior", "Open - Prior Image File", Qt::Key_F4),
    R::entry(OpenNextQuery, "mnuOpenNextQ", "Open - Next Image (Query) ", Qt::SHIFT | Qt::Key_F5),
    R::entry(OpenPriorQuery, "mnuOpenPriorQ", "Open - Prior Image (Query)", Qt::SHIFT | Qt::Key_F4),
    R::separator(OpenGroupEnd, "dash26"),
    R::entry(SaveAs, "mnuSaveAs", "&Save Image As", Qt::CTRL | Qt::Key_S),
    R::entry(SaveText, "mnuSaveText", "Save &Text As…"),
    R::entry(Print, "mnuPrint", "&Print Image", Qt::CTRL | Qt::Key_P),
    R::separator(SaveGroupEnd, "mnuSep(1)"),
    R::entry(ArrangePages, "mnuArrangePage", "Renumber/Delete Pages"),
    R::separator(),
    R::entry(Close, "mnuClose", "&Close Image"),
    R::separator(),
    R::entry(Query, "mnuQuerySub", "&Query", Qt::Key_F8),
    R::entry(IndexForm, "mnuIndexForm", "&Data Index and Editing", Qt::Key_F11),
    R::entry(Imaging, "mnuImaging", "&Imaging", Qt::Key_F12),
    R::separator(HandOffGroupEnd, "dash72"),
    R::entry(Exit, "mnuExit", "E&xit"),

    R::menu(EditMenu, "mnuEdit", "&Edit"),
    R::entry(Undo, "mnuUndo", "&Undo"),
    R::separator(),
    R::entry(Copy, "mnuCopy", "&Copy", Qt::CTRL | Qt::Key_C),
    R::entry(Paste, "mnuPaste", "&Paste", Qt::CTRL | Qt::Key_V),
    R::entry(CopyPageText, "mnuCopyPageText", "Copy Page Text"),
    R::separator(FindGroupStart, "mnuSepFind"),
    // Ctrl+F is Fit in Window.
    R::entry(Find, "mnuFind", "Find", Qt::CTRL | Qt::SHIFT | Qt::Key_F),
    R::entry(FindNext, "mnuFindNext", "Find Next", Qt::CTRL | Qt::Key_G),
    R::entry(FindPrevious, "mnuFindPrevious", "Find Previous", Qt::CTRL | Qt::SHIFT | Qt::Key_G),

    R::menu(PaintMenu, "mnuPaint", "&Paint"),
    R::entry(UndoPaint, "mnuUndoPaint", "&Undo"),
    R::separator(),
    R::entry(ConfirmAnnotation, "mnuConfirmAnnotate", "Annotate - &Insert", Qt::SHIFT | Qt::Key_Insert),
    R::entry(CancelAnnotation, "mnuCancelAnnotate", "Annotate - Ca&ncel", Qt::SHIFT | Qt::Key_Delete),
    R::separator(),
    R::entry(Annotate, "mnuAnnotate", "&Annotate Text", Qt::SHIFT | Qt::Key_F6, kCheck),
    R::entry(BlackFill, "mnuBlackFill", "&Black-fill", Qt::SHIFT | Qt::Key_F7, kCheck),
    R::entry(WhiteFill, "mnuWhiteFill", "&White-fill", Qt::SHIFT | Qt::Key_F8, kCheck),
    R::entry(Highlight, "mnuHighlight", "&Highlight", Qt::SHIFT | Qt::Key_F9, kCheck),
    R::separator(),
    R::entry(Fonts, "mnuFonts", "&Fonts"),

    R::menu(ViewMenu, "mnuView", "&View"),
    R::runtimeEntries(), // magmenu(0) .. magmenu(9)
    R::entry(Customize, "mnuCustomize", "&Customize", kCheck),
    R::entry(Fit, "mnuFit", "&Fit in Window", Qt::CTRL | Qt::Key_F, kCheck),
    R::entry(FitWidth, "mnuFitWidth", "Fit &Width", kCheck),
    R::separator(),
    // The keys other viewers zoom with; Ctrl+= is Ctrl+plus without Shift
    // on a US keyboard.
    R::entry(ZoomPlus, "mnuZoomPlus", "Zoom + 25%", Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal),
    R::entry(ZoomMinus, "mnuZoomMinus", "Zoom - 25%", Qt::CTRL | Qt::Key_Minus),
    R::entry(ActualSize, "mnuActualSize", "&Actual Size", Qt::CTRL | Qt::Key_0),
    R::entry(Zoom, "mnuZoomin", "&Zoom", Qt::CTRL | Qt::Key_Z, kCheck),
    R::entry(Invert, "mnuinvert", "&Invert"),
    R::subMenu(RotateMenu, "mnurotate", "&Rotate"),
    R::entry(Rotate90, "mnu90deg", "&90 Degrees", Qt::CTRL | Qt::Key_L),
    R::entry(Rotate180, "mnu180deg", "&180 Degrees", Qt::CTRL | Qt::Key_R),
    R::entry(Rotate270, "mnu270deg", "&270 Degrees"),
    R::endSubMenu(),
    R::subMenu(MirrorMenu, "mnuMirror", "Flip (Mirror)"),
    R::entry(FlipHorizontal, "mnuFlip", "&Horizontal"),
    R::entry(FlipVertical, "mnuFlip2", "&Vertical"),
    R::endSubMenu(),
    R::entry(Stretch, "mnuStretch", "&Stretch to Window", kCheck | RowFlag::Hidden),
    R::separator(),
    R::entry(NextPage, "mnunextpg", "&Next Page", Qt::CTRL | Qt::Key_N, kOff),
    R::entry(PreviousPage, "mnuprevpg", "&Previous Page", kOff),
    R::entry(FirstPage, "mnufirstpg", "&First Page", kOff),
    R::entry(LastPage, "mnulastpg", "&Last Page", kOff),
    R::entry(SelectPage, "mnuSelectPg", "Select &Page", kOff),
    R::separator(),
    R::entry(Dithered, "mnuDithered", "&Dithered (BW)"),
    R::entry(Unsquash, "mnuUnsquash", "&Unsquash"),
    R::separator(),
    R::subMenu(AutoDisplayMenu, "mnuAutoDisplay", "Auto &Display", kOff),
    R::entry(AutoForward, "mnuForward", "&Forward"),
    R::entry(AutoBackward, "mnuBackward", "&Backward"),
    R::entry(AutoPause, "mnuPause", "&Pause"),
    R::entry(AutoInterval, "mnuInterval", "Interval Setting (speed)"),
    R::endSubMenu(),
    R::entry(Thumbnails, "mnuThumbnail", "&Thumbnail", Qt::CTRL | Qt::Key_T),
    R::entry(Info, "mnuInfo", "Info"),

    R::menu(SetupMenu, "mnuSetup", "S&etup"),
    R::entry(SystemSetup, "mnuSystemsetup", "S&etup, Preferences"),

    R::menu(WindowMenu, "mnuWindow", "&Window"),
    R::entry(Cascade, "mnuCascade", "&Cascade"),
    R::entry(Tile, "mnuTile", "&Tile"),
    R::entry(ArrangeIcons, "mnuArrange", "&Arrange Icons"),
    R::separator(),
    R::entry(ClearScreen, "mnuclear", "&Clear Screen"),

    R::menu(HelpMenu, "mnuHelp", "&Help"),
    R::entry(HelpContents, "mnuAbout", "Online &Help "),
    R::entry(TechInfo, "mnuTechinfo", "&TechInfo"),
    R::entry(Support, "mnuSupport", "Technical &Support"),
    R::entry(InterfaceDebug, "mnuDebug", "Interface &Debug"),
};
// The check runs while compiling, which is why the rows must stay constexpr. ImageWindow uses the
// result of command(c) without a null test, so a command left without a row must stop the build,
// not show up at run time.
static_assert(shell::coversEveryCommand(kRows));

} // namespace

// The span points into kRows, which has static storage: it stays valid for the whole run, copies
// nothing, and carries the row count with it. Callers must not expect to change rows through it.
std::span<const shell::CommandRow<ImageCommand>> imageCommandRows()
{
    return kRows;
}
