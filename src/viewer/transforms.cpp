/*
 * Runs the rotate, flip and invert commands on a window's view and builds the image information
 * text. Rotations and flips share transform(), which notes the file and page, changes the picture,
 * applies the view settings and aspect correction and redraws. The information text combines the
 * view's properties with the program's settings.
 */
#include "viewer/transforms.h"

#include <functional>
#include <optional>

#include "platform/dialogs.h"
#include "platform/steps.h"
#include "shell/app_state.h"
#include "shell/numbers.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/view_settings.h"

namespace viewer {

using platform::tryStep;
using shell::appState;

namespace {

constexpr std::uint32_t kBlack = 0; // red, green and blue 0

// The five steps every rotation and flip takes.
void transform(ImageWindow *w, const std::function<void(ImagingControl *)> &operation)
{
    if (!w)
        return;
    ImagingControl *v = w->view();
    // Page 2 of a.tif gives "a.tifpage2". With no file there is nothing to load again, so the memo
    // stays as it was.
    if (!v->ImageFile().isEmpty())
        w->setOriginMemo(v->ImageFile() + QStringLiteral("page") + QString::number(v->CurrentPage()));
    tryStep([&] { operation(v); });
    ApplyViewSettings(v);
    ApplyUnsquash(v);
    // Drawn last, so that the changed picture shows with both settings applied.
    v->Display();
}

} // namespace

void rotateImage(ImageWindow *w, int degrees)
{
    transform(w, [degrees](ImagingControl *v) { v->Rotate(kBlack, degrees); });
}

void flipImageHorizontal(ImageWindow *w)
{
    transform(w, [](ImagingControl *v) { v->FlipHorizontal(); });
}

void flipImageVertical(ImageWindow *w)
{
    transform(w, [](ImagingControl *v) { v->FlipVertical(); });
}

// Does not go through transform(): the origin memo is left alone and the view settings are not
// applied again.
void invertImage(ImageWindow *w)
{
    if (!w)
        return;
    tryStep([&] { w->view()->Invert(); });
    w->view()->Display();
}

QString imageInfoText(ImageWindow *w)
{
    const auto &s = appState();
    ImagingControl *v = w ? w->view() : nullptr;
    // The image's properties cannot be read while no image is shown.
    const bool image = v && v->hasPicture();
    // Takes the getter as a member pointer, so it is not called at all without an image; the empty
    // value makes the loop below leave out that line.
    auto prop = [&](int (ImagingControl::*get)() const) -> std::optional<double> {
        if (!image)
            return std::nullopt;
        return double((v->*get)());
    };
    const std::pair<const char *, std::optional<double>> lines[] = {
        {"Image Height = ", prop(&ImagingControl::ImageHeight)},
        {"Image Width = ", prop(&ImagingControl::ImageWidth)},
        {"Horizontal Resolution = ", prop(&ImagingControl::ResolutionX)},
        {"Vertical Resolution = ", prop(&ImagingControl::ResolutionY)},
        {"Colors = ", prop(&ImagingControl::ColorCount)},
        {"Palette = ", prop(&ImagingControl::PaletteKind)},
        {"Scale Method = ", double(s.settings.ScaleMethod)},
        {"Unsquash Setting = ", double(s.view.UnsquashSetting)},
    };
    QString text;
    for (const auto &[label, value] : lines)
        if (value)
            text += QLatin1String(label) + shell::decimalWithBlank(*value) + QStringLiteral("\r\n");
    return text;
}

// Without a window or image the box still shows two lines, the scale method and the unsquash
// setting.
void showImageInfo(ImageWindow *w)
{
    platform::dialogs().message(imageInfoText(w), platform::kProgramTitle, platform::Icon::None, platform::Buttons::Ok);
}

} // namespace viewer
