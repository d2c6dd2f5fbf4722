#include "WaylandSession.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Gives "" for a missing file as for an empty one; the constructor takes both as no display yet.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

WaylandSession::WaylandSession(Options options) : folder_(dir_.Path().string()) {
  const std::string run = folder_ + "/run";
  fs::create_directory(run);
  fs::permissions(run, fs::perms::owner_all);
  // Everything the session's user makes lives in the folder.
  fs::permissions(folder_, fs::perms::all);
  if (::geteuid() == 0 && ::chown(run.c_str(), 65534, 65534) != 0) return;

  const std::string bus = "unix:path=" + folder_ + "/run/bus";
  bus_ = std::make_unique<Process>(
      Unprivileged({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}),
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + run, "HOME=" + folder_, "XDG_CURRENT_DESKTOP=sway",
                               "DBUS_SESSION_BUS_ADDRESS=" + bus});
  if (!WaitUntil(5000, [&] { return fs::exists(folder_ + "/run/bus"); })) return;

  std::ofstream config(folder_ + "/config");
  config << "output * bg " << options.background << " solid_color\n"
         << "output HEADLESS-1 resolution 1920x1080\n"
         << "xwayland " << (options.xwayland ? "enable" : "disable")
         << "\n"
         // Floating windows too: with a title bar, a window first shows
         // without one until its decoration is agreed, and then its
         // content moves down under the pointer.
         << "default_border none\ndefault_floating_border none\n"
         << "exec echo \"$DISPLAY\" > " << folder_ << "/display\n";
  if (options.bar) config << "bar {\n  position top\n  tray_output *\n  tray_padding 2\n}\n";
  config << options.config;
  config.close();

  sway_ = std::make_unique<Process>(
      Unprivileged({"sway", "-c", folder_ + "/config"}),
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + run, "HOME=" + folder_, "DBUS_SESSION_BUS_ADDRESS=" + bus,
                               "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                               "WAYLAND_DISPLAY=", "DISPLAY="});
  std::string socket;
  const bool started = WaitUntil(10000, [&] {
    for (const auto& entry : fs::directory_iterator(run)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket = name;
    }
    for (const auto& entry : fs::directory_iterator(run)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path().string();
    }
    return !socket.empty() && !swaySocket_.empty() && fs::exists(folder_ + "/display");
  });
  if (!started) return;
  xdisplay_ = ReadLine(folder_ + "/display");
  // sway names XWayland's display to the programs it starts once XWayland is
  // up, which may be after the first ones under load: asked again until it does.
  if (options.xwayland)
    WaitUntil(10000, [&] {
      if (xdisplay_.empty()) {
        RunOutput(Unprivileged(
            {"env", "SWAYSOCK=" + swaySocket_, "swaymsg", "exec", "echo \"$DISPLAY\" > " + folder_ + "/display"}));
        WaitUntil(500, [&] { return !(xdisplay_ = ReadLine(folder_ + "/display")).empty(); });
      }
      return !xdisplay_.empty();
    });
  if (options.portal) {
    // Services the bus starts see the compositor.
    // Only the back ends a sway desktop has: the portal would otherwise also
    // start GNOME's or KDE's where they are installed, and wait for their desktops.
    const std::string portals = folder_ + "/portals";
    fs::create_directory(portals);
    for (const char* backend : {"wlr.portal", "gtk.portal"}) {
      std::error_code ignored;
      fs::copy_file(fs::path("/usr/share/xdg-desktop-portal/portals") / backend, portals + "/" + backend, ignored);
    }
    RunOutput(Unprivileged({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "dbus-update-activation-environment",
                            "WAYLAND_DISPLAY=" + socket, "XDG_CURRENT_DESKTOP=sway", "XDG_RUNTIME_DIR=" + run,
                            "XDG_DESKTOP_PORTAL_DIR=" + portals}));
    pipewire_ = std::make_unique<Process>(
        Unprivileged({"pipewire"}),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + run, "HOME=" + folder_, "DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!WaitUntil(5000, [&] { return fs::exists(run + "/pipewire-0"); })) return;
  }

  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  if (!xdisplay_.empty())
    ::setenv("DISPLAY", xdisplay_.c_str(), 1);
  else
    ::unsetenv("DISPLAY");

  // The background is drawn by a client of its own (swaybg), a moment after
  // the compositor is up: ready once grim sees it in the middle of the output.
  // So is the bar, across the top.
  const unsigned long background = std::stoul(options.background.substr(1), nullptr, 16);
  ready_ = WaitUntil(20000, [&] {
    return ColourAt(960, 540) == long(background) && (!options.bar || ColourAt(960, 2) != long(background));
  });
}

WaylandSession::~WaylandSession() {
  // Clients end before the servers they use. The portal's mount is undone here because dir_
  // removes the folder right after this body.
  pipewire_.reset();
  sway_.reset();
  bus_.reset();
  UnmountDocumentPortal(folder_ + "/run");
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
    ::unsetenv(name);
}

std::vector<std::string> WaylandSession::AsSessionUser(const std::vector<std::string>& argv) const {
  return Unprivileged(argv);
}

std::string WaylandSession::Swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"env", "SWAYSOCK=" + swaySocket_, "swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunOutput(Unprivileged(argv));
}

long WaylandSession::ColourAt(int x, int y) const {
  const std::string probe = folder_ + "/probe.ppm";
  RunOutput(Unprivileged({"grim", "-t", "ppm", "-g", std::to_string(x) + "," + std::to_string(y) + " 1x1", probe}));
  std::ifstream in(probe, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (all.size() < 3) return -1;
  // A binary PPM ends with its pixels, so for a 1x1 picture the last three bytes are red, green
  // and blue, and the header needs no parsing: 33 66 99 gives 0x336699.
  const auto* p = reinterpret_cast<const unsigned char*>(all.data() + all.size() - 3);
  return long(p[0]) << 16 | long(p[1]) << 8 | long(p[2]);
}

int WaylandSession::TrayIconX(int timeoutMs) const {
  Swaymsg({"seat", "-", "cursor", "set", "960", "700"});
  auto lit = [&](int x) {
    const long c = ColourAt(x, 11);
    // One channel above 0x40 is enough: 0x410000 counts as lit, 0x404040 does not. An unknown
    // colour (-1) is not lit.
    return c > 0 && ((c >> 16) > 0x40 || ((c >> 8) & 0xff) > 0x40 || (c & 0xff) > 0x40);
  };
  int right = 0;
  WaitUntil(timeoutMs, [&] {
    // Each column tried is a grim run of its own, up to 118 in a pass, and the timeout does not
    // cut a pass short. With nothing lit, right stops at 1800, which means not found.
    for (right = 1918; right > 1800 && !lit(right); --right) {
    }
    return right > 1800;
  });
  if (right <= 1800) return 0;
  // Widens to the left over lit columns, by 40 at most, so that touching icons do not count as one
  // endless run. With right at 1910 and left reaching 1895, the result is 1902.
  int left = right;
  while (left > right - 40 && lit(left - 1)) --left;
  return (left + right) / 2;
}
