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

void VirtualDesktop::StartTray() {
  tray_ = std::make_unique<Process>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                             "--widthtype", "request", "--height", "32"});
  if (x11::CreateTrayHost()->WaitForHost(10000, {}) != TrayWait::Present)
    throw std::runtime_error("trayer did not start");
}

void VirtualDesktop::StopTray() { tray_.reset(); }
