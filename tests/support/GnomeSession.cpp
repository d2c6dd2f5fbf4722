/*
 * Brings up a GNOME session in its constructor: a system bus from a written configuration, the
 * session bus, the user's extension settings and then the shell. Each stage relies on the one
 * before, and a stage that fails returns early with ready_ still false, so callers must ask
 * Ready() before using the session. The destructor ends the shell before the buses it is connected
 * to.
 */
#include "GnomeSession.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Debian names the AppIndicator extension by a folder of its own.
std::string AppIndicatorExtension() {
  // The first folder whose name contains "appindicator" counts, and that folder name is also the
  // identifier the shell's settings expect.
  for (const auto& e : fs::directory_iterator("/usr/share/gnome-shell/extensions"))
    if (e.path().filename().string().find("appindicator") != std::string::npos) return e.path().filename().string();
  return "";
}

}  // namespace

GnomeSession::GnomeSession(const std::vector<std::string>& monitors, bool appIndicator) {
  if (!FoldersReady()) return;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the daemon reads it.
  std::ofstream(folder_ + "/system.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type><listen>unix:path="
      << folder_ << "/system_bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
      << "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
      << "<allow send_type=\"method_return\"/><allow send_type=\"error\"/><allow receive_type=\"method_call\"/>"
      << "<allow receive_type=\"signal\"/><allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
      << "</policy></busconfig>\n";
  // Readable to the session's user whatever the umask was, as the daemon runs as that user under
  // root.
  fs::permissions(folder_ + "/system.conf", fs::perms(0644));
  // Inside the constructor the virtual call resolves to this class's version, which is the one
  // wanted.
  const auto env = Environment();
  systemBus_ = std::make_unique<Process>(
      Unprivileged({"dbus-daemon", "--config-file=" + folder_ + "/system.conf", "--nofork", "--nopidfile"}), env);
  // Both sockets must be there first: gsettings and the shell below are given their addresses.
  if (!StartSessionBus() || !WaitUntil(5000, [&] { return fs::exists(folder_ + "/system_bus"); })) return;

  // Extensions are settings of the user's, read when the shell starts.
  const std::string extension = AppIndicatorExtension();
  if (extension.empty()) return;
  std::vector<std::string> set = {"env"};
  set.insert(set.end(), env.begin(), env.end());
  // The values are written as gsettings parses them: a list with the one quoted extension name, or
  // the empty list []. RunOutput waits for each command, so both settings are handled before the
  // shell starts.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"enabled-extensions", appIndicator ? "['" + extension + "']" : "[]"},
        {"disable-user-extensions", "false"}}) {
    std::vector<std::string> argv = set;
    argv.insert(argv.end(), {"gsettings", "set", "org.gnome.shell", key, value});
    RunOutput(Unprivileged(argv));
  }
  std::vector<std::string> shell = {"gnome-shell", "--headless", "--wayland", "--no-x11"};
  // Each size gets an option of its own: two monitors give --virtual-monitor 1920x1080
  // --virtual-monitor 1280x720, in the order given.
  for (const auto& size : monitors) shell.insert(shell.end(), {"--virtual-monitor", size});
  shell_ = std::make_unique<Process>(Unprivileged(shell), env);
  // Without the extension: once the shell's own interfaces answer, which it
  // offers after its Wayland display is up.
  ready_ = WaitUntil(30000, [&] {
    // The version comes back as a quoted string, so a quote in the output means the shell
    // answered; a failed call prints its error elsewhere and is tried again until the time is up.
    return appIndicator ? TrayHostRegistered()
                        : fs::is_socket(folder_ + "/run/wayland-0") &&
                              Call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get",
                                   {"org.gnome.Shell", "ShellVersion"})
                                      .find("'") != std::string::npos;
  });
}

GnomeSession::~GnomeSession() {
  // The session bus outlives both, since the base class ends it afterwards.
  shell_.reset();
  systemBus_.reset();
}

std::vector<std::string> GnomeSession::Environment() const {
  return CommonEnvironment({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + folder_ + "/system_bus", "XDG_CURRENT_DESKTOP=GNOME",
                            "GSETTINGS_BACKEND=dconf"});
}

void GnomeSession::PressKeys(const std::vector<std::string>& keysyms) const {
  // VORN_BUILD_DIR must be set, as the helper program is looked up below it.
  std::vector<std::string> argv = {std::string(std::getenv("VORN_BUILD_DIR")) + "/tests/remote_keys"};
  argv.insert(argv.end(), keysyms.begin(), keysyms.end());
  RunOutput(AsSessionUser(argv));
}
