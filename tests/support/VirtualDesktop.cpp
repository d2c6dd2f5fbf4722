#include "VirtualDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#include <stdexcept>

#include "TempDir.h"
#include "platform/TrayHost.h"
#include "platform/x11/X11.h"

std::string UnreachableDisplay() {
  static const TempDir nothing;
  return nothing / "no-server";
}

VirtualDesktop::VirtualDesktop(bool withTray, int width, int height, const std::vector<std::string>& serverOptions,
                               int depth) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3",         "-br", "-screen",
                                   "0",    screen,       "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
  server_ = std::make_unique<Process>(argv, std::vector<std::string>{}, std::vector<std::pair<int, int>>{{fds[1], 3}});
  ::close(fds[1]);
  std::string number;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  // A private desktop has no Wayland and no session bus of the machine's: a
  // tray on that bus would otherwise take the program's icon.
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (withTray) StartTray();
}

VirtualDesktop::~VirtualDesktop() {
  tray_.reset();
  server_.reset();
}

// The tray host is tint2 with only its notification area (the project's
// scripts/tray.tint2rc), which every Debian release has. It waits for a window
// manager to say how many desktops there are: there is none, so that is said
// for it.
void VirtualDesktop::StartTray() {
  int code = -1;
  RunOutput({"xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "1"}, 10000,
            &code);
  if (code != 0) throw std::runtime_error("cannot set the desktops' number for the tray host");
  tray_ = std::make_unique<Process>(std::vector<std::string>{"tint2", "-c", VORN_SOURCE_DIR "/scripts/tray.tint2rc"});
  if (x11::CreateTrayHost()->WaitForHost(10000, {}) != TrayWait::Present)
    throw std::runtime_error("the tray host (tint2) did not start");
}

void VirtualDesktop::StopTray() { tray_.reset(); }
