#pragma once
// Rotations, flips and inversion of the shown image (in memory only) and the
// Info box with the image's properties.
#include <QString>

class ImageWindow;

namespace viewer {

// Rotate by 90, 180 or 270 degrees, filling with black; the origin memo
// keeps the file and page so page steps start from the unchanged file.
void rotateImage(ImageWindow *window, int degrees);
void flipImageHorizontal(ImageWindow *window);
void flipImageVertical(ImageWindow *window);
// Inverts the shown image; no memo, zoom or aspect step.
void invertImage(ImageWindow *window);
// The eight lines of the Info box, each ended by CR LF; a value that cannot
// be read leaves its line out.
QString imageInfoText(ImageWindow *window);
// Shows imageInfoText in a box with OK only, no icon, the program's title.
void showImageInfo(ImageWindow *window);

} // namespace viewer
