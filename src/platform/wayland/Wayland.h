#pragma once

// The services of Wayland sessions.
#include <functional>
#include <memory>
#include <string>

class CaptureSignal;
class DesktopDisplay;
class ScreenGrabber;

namespace wayland {

// Whether this process runs in a Wayland session (WAYLAND_DISPLAY names a
// compositor it can reach).
bool SessionAvailable();

// Which protocol a screen copy goes through: the standard
// ext-image-copy-capture-v1 (with ext-output-image-capture-source-v1) where the
// compositor offers it, else wlroots' zwlr_screencopy_manager_v1 (Preferred);
// or wlroots' alone (Wlr), which compositors keep for older clients.
enum class ScreenCopy { Preferred, Wlr };

// Whether the compositor offers a screen copy (either protocol).
bool ScreencopyAvailable();
// Whether it offers the standard one.
bool ImageCopyCaptureAvailable();

// Copies an output through the compositor's screen copy into a reused shared
// buffer: the output that primaryOutput names at the time of the grab when
// there is one, else the first. Outputs that come and go meanwhile are
// followed; a turned or flipped output is saved as the user sees it; 8-bit and
// 10-bit colour are taken. The cursor is not painted in. Grab throws "Canvas
// does not allow drawing" when the compositor offers no screen copy or the
// copy fails or times out.
std::unique_ptr<ScreenGrabber> CreateScreencopyGrabber(std::function<std::string()> primaryOutput = {},
                                                       ScreenCopy protocol = ScreenCopy::Preferred);
// The same, already connected, when the compositor offers screen copy; null otherwise.
std::unique_ptr<ScreenGrabber> CreateOfferedScreencopyGrabber(std::function<std::string()> primaryOutput = {});

// The output KDE Plasma puts first (its primary screen) through
// kde_output_order_v1; empty where the compositor does not order its outputs
// or does not answer within timeoutMs.
std::string FirstInOutputOrder(int timeoutMs);

// An output's own size in pixels as the user sees it: its current mode,
// turned as the output is.
struct PixelSize {
  int width = 0, height = 0;
};
// The output of that name (else the first) as the compositor has it now;
// 0x0 where there is none or the compositor does not answer within timeoutMs.
PixelSize OutputPixelSize(const std::string& name, int timeoutMs);

// The desktop's sound-theme bell (libcanberra, event "bell"), where the
// session plays sounds. Wayland gives clients no keyboard lights to blink.
std::unique_ptr<CaptureSignal> CreateCaptureSignal();

// The compositor as the toolkit's display: reachable or not. The toolkit ends
// the process itself when the compositor goes.
std::unique_ptr<DesktopDisplay> CreateDisplay();

}  // namespace wayland
