#pragma once

// The parts of the platform that Linux desktops give without the toolkit: all
// but the screen where a desktop's service needs it (the desktop portal,
// KWin's screenshot service, GNOME's screen layout, all over the toolkit's
// D-Bus).
#include <memory>
#include <string>

#include "platform/ScreenGrabber.h"
#include "ui/common/MainFormPlatform.h"

// Whether this process runs in a Wayland session; asked once.
bool WaylandSession();

// The main window's platform around screen, for the session this process
// runs in; what its tray's host does is asked over D-Bus (the caller's part).
MainFormPlatform PlatformAround(std::unique_ptr<ScreenGrabber> screen, const std::string& executablePath);

// How long the desktop may take to say which of its screens is primary: a
// part of the capture's own bound.
inline constexpr int kPrimaryAnswerMs = 1000;

// The screen where the desktop's service needs no toolkit: X11's, and the
// screen copy of the Wayland compositors that offer it (wlroots'), with the
// primary output KDE Plasma's order names, else the first output announced
// (the toolkit's primary there). Null where the desktop needs the toolkit.
std::unique_ptr<ScreenGrabber> CreateToolkitFreeScreenGrabber();
