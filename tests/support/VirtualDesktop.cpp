#include "VirtualDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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
  // The pipe's write end becomes the server's descriptor 3, where -displayfd writes the number.
  // The parent's copy is closed next, so that a server that dies gives end of file here instead of
  // a 10 second wait.
  server_ = std::make_unique<Process>(argv, std::vector<std::string>{}, std::vector<std::pair<int, int>>{{fds[1], 3}});
  ::close(fds[1]);
  std::string number;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  // The number arrives as a line: "99\n" gives ":99".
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
  if (held_ >= 0) ::close(held_);
}

bool VirtualDesktop::EndHoldingTheNumber() {
  tray_.reset();
  server_.reset();
  // The name the server listened on, and the display library tries first:
  // "\0/tmp/.X11-unix/X<number>", without a terminating zero.
  const std::string name = "/tmp/.X11-unix/X" + display_.substr(1);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  if (held_ < 0) held_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return ::bind(held_, reinterpret_cast<sockaddr*>(&address),
                socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
}

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// The tray host is the first of these XEmbed hosts that the release has:
// trayer (Debian 12 and 13), stalonetray (13 and testing), and tint2 with only
// its notification area (the project's scripts/tray.tint2rc; every release has
// it, but its 17.0.1 may crash where an icon goes before it is placed, which
// the UI tests do often). tint2 waits for a window manager to say how many
// desktops there are: there is none, so that is said for it.
void VirtualDesktop::StartTray() {
  std::vector<std::string> argv;
  if (OnPath("trayer")) {
    argv = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"};
  } else if (OnPath("stalonetray")) {
    argv = {"stalonetray", "-c", "/dev/null", "-i", "32", "--geometry", "1x1-0+0", "--grow-gravity", "E"};
  } else {
    int code = -1;
    RunOutput({"xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "1"}, 10000,
              &code);
    if (code != 0) throw std::runtime_error("cannot set the desktops' number for the tray host");
    argv = {"tint2", "-c", VORN_SOURCE_DIR "/scripts/tray.tint2rc"};
  }
  tray_ = std::make_unique<Process>(argv);
  if (x11::CreateTrayHost()->WaitForHost(10000, {}) != TrayWait::Present)
    throw std::runtime_error("the tray host (" + argv[0] + ") did not start");
}

void VirtualDesktop::StopTray() { tray_.reset(); }
