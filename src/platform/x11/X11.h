#pragma once

// The services of X11 desktops.
#include <functional>
#include <memory>

class CaptureSignal;
class DesktopDisplay;
class ScreenGrabber;
class TrayHost;

namespace x11 {

// The primary monitor through MIT-SHM (plain requests where the server has none).
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();
// The bell and Scroll Lock presses through XTest, blinking the XKB light where
// the keymap gives Scroll Lock no modifier.
std::unique_ptr<CaptureSignal> CreateCaptureSignal();
// XEmbed trays, watched on the display connection; otherHost (when given) is
// asked twice a second for trays of other kinds.
std::unique_ptr<TrayHost> CreateTrayHost(std::function<bool()> otherHost = {});
std::unique_ptr<DesktopDisplay> CreateDisplay();
// Whether the display that DISPLAY names takes a connection (tried through
// XCB alone, without Xlib).
bool DisplayOpens();

}  // namespace x11
