#include "DesktopSession.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

DesktopSession::DesktopSession() : folder_(dir_.Path().string()) {
  const std::string run = folder_ + "/run", home = folder_ + "/home";
  fs::create_directory(run);
  fs::create_directory(home);
  fs::permissions(run, fs::perms::owner_all);
  fs::permissions(folder_, fs::perms::all);
  fs::create_directories(home + "/.config");
  fs::create_directory(PicturesFolder());
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  foldersReady_ = true;
  if (::geteuid() == 0)
    for (const std::string& made : {run, home, home + "/.config", home + "/.config/user-dirs.dirs", PicturesFolder()})
      foldersReady_ = foldersReady_ && ::chown(made.c_str(), 65534, 65534) == 0;
}

// The derived destructor has already run here. The mount lies below folder_, so it has to go
// before dir_ is destroyed as a member.
DesktopSession::~DesktopSession() {
  bus_.reset();
  UnmountDocumentPortal(folder_ + "/run");
}

std::vector<std::string> DesktopSession::CommonEnvironment(const std::vector<std::string>& own) const {
  std::vector<std::string> env = {"HOME=" + folder_ + "/home",
                                  "XDG_RUNTIME_DIR=" + folder_ + "/run",
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/run/bus",
                                  "WAYLAND_DISPLAY=wayland-0",
                                  "XDG_SESSION_TYPE=wayland",
                                  "DISPLAY="};
  // Appended last, so that when env sets the variables in order a desktop's own value wins over a
  // common one of the same name.
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// Needs the derived class's Environment(), which is pure virtual here, so it can be called from a
// derived constructor but not from this class's own. The socket file appearing is the sign that
// the bus is up.
bool DesktopSession::StartSessionBus() {
  const std::string bus = folder_ + "/run/bus";
  bus_ = std::make_unique<Process>(
      Unprivileged({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}),
      Environment());
  return WaitUntil(5000, [&] { return fs::exists(bus); });
}

// The variables travel as arguments of env, after the change of user, because RunOutput takes no
// environment. A NAME=VALUE at the front of argv is taken by env too and overrides the session's.
std::vector<std::string> DesktopSession::AsSessionUser(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"env"};
  const auto env = Environment();
  full.insert(full.end(), env.begin(), env.end());
  full.insert(full.end(), argv.begin(), argv.end());
  return Unprivileged(full);
}

std::string DesktopSession::Call(const std::string& destination, const std::string& path, const std::string& method,
                                 const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "-d", destination, "-o", path, "-m", method};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunOutput(AsSessionUser(argv));
}

std::string DesktopSession::WatcherProperty(const std::string& name) const {
  // The arguments are added one by one: GCC 16 misreads the loop that a
  // temporary vector made from a list of strings compiles to here
  // (-Wfree-nonheap-object).
  std::vector<std::string> args;
  args.reserve(2);
  args.emplace_back("org.kde.StatusNotifierWatcher");
  args.push_back(name);
  return Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get", args);
}

std::vector<std::string> DesktopSession::TrayItems() const {
  const std::string reply = WatcherProperty("RegisteredStatusNotifierItems");
  // (<['...', '...']>,): each a bus name, unique (":1.42") or the item's own
  // ("org.kde.StatusNotifierItem-42-1"), alone or followed by the item's path
  // ("@/..." or "/...").
  std::vector<std::string> items;
  const std::size_t list = reply.find('[');
  for (std::size_t open = reply.find('\'', list); list != std::string::npos && open != std::string::npos;) {
    const std::size_t close = reply.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string entry = reply.substr(open + 1, close - open - 1);
    if (const std::size_t end = entry.find_first_of("@/"); end != 0) items.push_back(entry.substr(0, end));
    open = reply.find('\'', close + 1);
  }
  return items;
}

bool DesktopSession::TrayHostRegistered() const {
  return WatcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos;
}

void DesktopSession::AllowScreenshots() const {
  Call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
       "org.freedesktop.impl.portal.PermissionStore.SetPermission",
       {"screenshot", "true", "screenshot", "", "['yes']"});
}

bool DesktopSession::ScreenshotsAllowed() const {
  return Call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
              "org.freedesktop.impl.portal.PermissionStore.Lookup", {"screenshot", "screenshot"})
             .find("'': ['yes']") != std::string::npos;
}
