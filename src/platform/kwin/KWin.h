#pragma once

// KWin's own services (KDE Plasma) on the session bus.
#include <functional>
#include <memory>
#include <string>

class ScreenGrabber;

namespace kwin {

// Whether KWin offers org.kde.KWin.ScreenShot2 on the session bus.
bool ScreenShotOffered();

// Copies a screen through KWin's ScreenShot2 CaptureScreen, without the
// pointer, in the screen's own pixels: the screen that primaryOutput names at
// the time of the grab. KWin serves only programs whose desktop file lists
// org.kde.KWin.ScreenShot2 in X-KDE-DBUS-Restricted-Interfaces; where it
// refuses this one, otherwise grabs from then on. Grab throws "Canvas does not
// allow drawing" with the reason when KWin fails or does not answer in time.
std::unique_ptr<ScreenGrabber> CreateScreenShotGrabber(std::function<std::string()> primaryOutput,
                                                       std::unique_ptr<ScreenGrabber> otherwise);

}  // namespace kwin
