#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// A headless Wayland session of its own: sway (1920x1080, one output,
// HEADLESS-1, a solid background), optionally swaybar with its tray and
// XWayland, and a private session bus. Sway will not run as root, so under
// root the whole session runs as user nobody. Sets WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS (and DISPLAY with XWayland) for
// this process and its children, unsets them again when it goes, and ends
// every process it started.
class WaylandSession {
public:
  struct Options {
    bool bar = false;
    bool xwayland = false;
    std::string background = "#336699";
    // The desktop portal (xdg-desktop-portal with its wlr and gtk back ends,
    // started by the bus when first asked) and PipeWire, which it needs.
    bool portal = false;
    // More lines for sway's configuration (output settings, say).
    std::string config = "";
  };
  explicit WaylandSession(Options options);
  ~WaylandSession();

  bool Ready() const { return ready_; }
  // A program run as the session's user, with its environment.
  std::vector<std::string> AsSessionUser(const std::vector<std::string>& argv) const;
  // swaymsg with arguments; returns its output.
  std::string Swaymsg(const std::vector<std::string>& args) const;
  const std::string& Folder() const { return folder_; }
  const std::string& XDisplay() const { return xdisplay_; }
  std::string RuntimeFolder() const { return folder_ + "/run"; }
  // The colour of the output's pixel at x, y (0xRRGGBB), as grim sees it; -1 when unknown.
  long ColourAt(int x, int y) const;
  // The middle of the rightmost icon in the bar's tray (the first run of
  // pixels from the right, along the bar's middle row, that are not the bar's
  // black), once one shows within timeoutMs; 0 when none does. Moves the
  // cursor, which the compositor draws into the output, out of the way first.
  int TrayIconX(int timeoutMs = 20000) const;

private:
  TempDir dir_;
  std::string folder_;
  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> sway_;
  std::unique_ptr<Process> pipewire_;
  std::string xdisplay_;
  std::string swaySocket_;
  bool ready_ = false;
};
