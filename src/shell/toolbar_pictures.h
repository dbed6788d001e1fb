#pragma once
// The pictures of the master window's toolbar buttons: a small glyph on a
// raised face (normal) or on a sunken face (pressed), and the help text the
// strip shows for each button.
#include <QPixmap>
#include <QSize>
#include <QString>

namespace shell {

inline constexpr int kToolbarButtonCount = 19;

// The help text of button 1..19; empty for any other index.
QString toolbarHelpText(int button);

// The picture of button 1..19 at the given size in (logical) pixels, drawn
// at the screen's device pixel ratio so it stays sharp on a scaled screen; a
// null pixmap for any other index.
QPixmap toolbarPicture(int button, bool pressed, QSize size, qreal devicePixelRatio = 1.0);

} // namespace shell
