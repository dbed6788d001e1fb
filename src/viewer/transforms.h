#pragma once
// Rotations, flips and inversion of the shown image (in memory only) and the
// Info box with the image's properties.
#include <QString>

class frmImage;

// Rotate by 90, 180 or 270 degrees, filling with black; the origin memo
// keeps the file and page so page steps start from the unchanged file.
void RotateImage(frmImage *window, int degrees);
void FlipImageHorizontal(frmImage *window);
void FlipImageVertical(frmImage *window);
// Inverts the shown image; no memo, zoom or aspect step.
void InvertImage(frmImage *window);
// The eight lines of the Info box, each ended by CR LF; a value that cannot
// be read leaves its line out.
QString ImageInfoText(frmImage *window);
// Shows ImageInfoText in a box with OK only, no icon, the program's title.
void ShowImageInfo(frmImage *window);
