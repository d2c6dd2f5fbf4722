#pragma once

// The services of Wayland sessions.
#include <memory>
#include <string>

class ScreenGrabber;

namespace wayland {

// Whether this process runs in a Wayland session (WAYLAND_DISPLAY names a
// compositor it can reach).
bool SessionAvailable();

// Whether the compositor offers wlroots' screen copy.
bool ScreencopyAvailable();

// Copies an output through zwlr_screencopy_manager_v1 into a reused shared
// buffer: the output named primaryOutput when there is one, else the first.
// The cursor is not painted in. Grab throws "Canvas does not allow drawing"
// when the compositor offers no screen copy or the copy fails or times out.
std::unique_ptr<ScreenGrabber> CreateScreencopyGrabber(std::string primaryOutput = {});

}  // namespace wayland
