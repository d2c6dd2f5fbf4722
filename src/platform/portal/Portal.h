#pragma once

// The desktop portal (org.freedesktop.portal.Desktop on the session bus), for
// desktops whose compositor lets only the portal copy the screen.
#include <memory>

class ScreenGrabber;

namespace portal {

// Whether the session bus has a portal that offers Screenshot.
bool ScreenshotOffered();

// The part of the portal's picture that is the primary output, in its pixels;
// an empty one takes the whole picture.
struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
};

// Asks the portal for a picture without asking the user (interactive: false),
// waits for its answer at most timeoutMs while the toolkit's events go on
// (user input held back), reads the PNG it names, keeps the crop of it, and
// removes the portal's file when it was made for this call. Grab throws
// "Canvas does not allow drawing" when there is no such portal, and the same
// with the reason after it when the portal refuses, fails or does not answer
// in time.
std::unique_ptr<ScreenGrabber> CreateScreenshotGrabber(Crop primary, int timeoutMs = 5000);

}  // namespace portal
