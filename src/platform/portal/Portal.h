#pragma once

// The desktop portal (org.freedesktop.portal.Desktop on the session bus), for
// desktops whose compositor lets only the portal copy the screen.
#include <functional>
#include <memory>

class ScreenGrabber;

namespace portal {

// Whether the session bus has a portal that offers Screenshot.
bool ScreenshotOffered();

// A rectangle of the desktop in the layout's own (logical) units.
struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the primary screen lies within the whole desktop, as the desktop lays
// its screens out. An empty primary takes the whole picture.
struct Layout {
  Crop primary;
  Crop desktop;  // the box around every screen
  // The primary screen's own size in pixels, as the user sees it (0 when
  // unknown: the part is kept as the portal drew it).
  int primaryPixelWidth = 0, primaryPixelHeight = 0;
};

// Asks the portal for a picture without asking the user (interactive: false),
// waits for its answer at most timeoutMs (askTimeoutMs while the desktop asks
// the user, the first time, whether programs may take pictures; 0 for desktops
// whose portal never asks) while the toolkit's events go on
// (user input held back), reads the PNG it names, keeps the primary screen's
// part of it, and removes the portal's file when it was made for this call.
// The layout is asked at each capture; the picture may have more pixels than
// the layout has units (screens at several scales are all drawn at the
// largest), so the part is taken in the picture's own pixels and then brought
// to the primary screen's own pixel size. Grab throws
// "Canvas does not allow drawing" when there is no such portal, and the same
// with the reason after it when the portal refuses, fails or does not answer
// in time; a picture the portal makes after the wait is over is removed. A
// refusal says whether the user refused just now or the desktop keeps an
// earlier "no" (and how to be asked again); a wait for the user's answer that
// runs out says that the question was not answered.
std::unique_ptr<ScreenGrabber> CreateScreenshotGrabber(std::function<Layout()> layout, int timeoutMs = 5000,
                                                       int askTimeoutMs = 60000);

}  // namespace portal
