#include "GnomeSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTestExtension = "vorn-tests@vorn";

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
  std::ofstream(folder_ + "/system.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type><listen>unix:path="
      << folder_ << "/system_bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
      << "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
      << "<allow send_type=\"method_return\"/><allow send_type=\"error\"/><allow receive_type=\"method_call\"/>"
      << "<allow receive_type=\"signal\"/><allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
      << "</policy></busconfig>\n";
  fs::permissions(folder_ + "/system.conf", fs::perms(0644));
  const auto env = Environment();
  systemBus_ = std::make_unique<Process>(
      Unprivileged({"dbus-daemon", "--config-file=" + folder_ + "/system.conf", "--nofork", "--nopidfile"}), env);
  if (!StartSessionBus() || !WaitUntil(5000, [&] { return fs::exists(folder_ + "/system_bus"); })) return;

  // Extensions are settings of the user's, read when the shell starts.
  const std::string extension = AppIndicatorExtension();
  if (extension.empty()) return;
  // The tests' own extension opens the shell's Eval, through which they see
  // what has the keyboard. Its format is the shell's: modules from 45 on.
  const std::string own = folder_ + "/home/.local/share/gnome-shell/extensions/" + kTestExtension;
  fs::create_directories(own);
  std::ofstream(own + "/metadata.json") << "{\"uuid\": \"" << kTestExtension
                                        << "\", \"name\": \"Vorn tests\", \"description\": \"Eval for the tests\", "
                                           "\"shell-version\": [\""
                                        << ShellVersion() << "\"]}\n";
  if (ShellVersion() >= 45)
    std::ofstream(own + "/extension.js")
        << "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n"
           "export default class extends Extension {\n"
           "  enable() { global.context.unsafe_mode = true; }\n"
           "  disable() { global.context.unsafe_mode = false; }\n"
           "}\n";
  else
    std::ofstream(own + "/extension.js") << "function init() {}\n"
                                            "function enable() { global.context.unsafe_mode = true; }\n"
                                            "function disable() { global.context.unsafe_mode = false; }\n";
  for (fs::path at = own; at != folder_ + "/home"; at = at.parent_path())
    if (::chown(at.c_str(), 65534, 65534) != 0 && ::geteuid() == 0) return;
  std::vector<std::string> set = {"env"};
  set.insert(set.end(), env.begin(), env.end());
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"enabled-extensions",
                                            appIndicator ? "['" + extension + "', '" + kTestExtension + "']"
                                                         : "['" + std::string(kTestExtension) + "']"},
        {"disable-user-extensions", "false"}}) {
    std::vector<std::string> argv = set;
    argv.insert(argv.end(), {"gsettings", "set", "org.gnome.shell", key, value});
    RunOutput(Unprivileged(argv));
  }
  std::vector<std::string> shell = {"gnome-shell", "--headless", "--wayland", "--no-x11"};
  for (const auto& size : monitors) shell.insert(shell.end(), {"--virtual-monitor", size});
  shell_ = std::make_unique<Process>(Unprivileged(shell), env);
  // Without the extension: once the shell's own interfaces answer, which it
  // offers after its Wayland display is up.
  ready_ = WaitUntil(30000, [&] {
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

int GnomeSession::ShellVersion() {
  // "GNOME Shell 43.9"
  static const int version = [] {
    const std::string said = RunOutput({"gnome-shell", "--version"});
    const std::size_t at = said.find_first_of("0123456789");
    return at == std::string::npos ? 0 : std::atoi(said.c_str() + at);
  }();
  return version;
}

std::string GnomeSession::ScreenshotQuestion() {
  return ShellVersion() >= 50 ? "Allow Apps to Take Screenshots?" : "Allow Applications to Take Screenshots?";
}

std::string GnomeSession::EvalText(const std::string& code) const {
  const std::string said = Call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", {code});
  // (true, '"Deny"')
  const auto open = said.find("'\""), close = said.rfind("\"'");
  return open == std::string::npos || close <= open ? "" : said.substr(open + 2, close - open - 2);
}

std::string GnomeSession::FocusedButton() const {
  return EvalText(
      "(() => { const f = global.stage.key_focus; return Main.modalCount > 0 && f instanceof "
      "imports.gi.St.Button ? f.label : ''; })()");
}

std::string GnomeSession::FocusedDialogTitle() const {
  // The title label nearest to the focused button, among its ancestors' descendants.
  return EvalText(
      "(() => { const St = imports.gi.St; const f = global.stage.key_focus;"
      " if (!(Main.modalCount > 0 && f instanceof St.Button)) return '';"
      " const find = a => a instanceof St.Label && a.has_style_class_name('message-dialog-title') ? a :"
      " a.get_children().reduce((found, c) => found || find(c), null);"
      " for (let a = f; a; a = a.get_parent()) { const t = find(a); if (t) return t.text; }"
      " return ''; })()");
}

std::vector<std::string> GnomeSession::DrawnTrayIcons() const {
  // The AppIndicator extension puts each item in the panel's status area as
  // "appindicator-<id>"; drawn: shown, with room, and an icon that has a
  // picture: a named or file icon, or (newer versions, for an item that sends
  // its pixels) an image of its own size as the icon's content.
  const std::string said = EvalText(
      "(() => { const St = imports.gi.St;"
      " const picture = a => a.gicon !== null || (a.content !== null && a.content.get_preferred_size()[0]);"
      " const drawn = a => a.visible && (a instanceof St.Icon ? picture(a) && a.width > 0 && a.height > 0 :"
      " a.get_children().some(drawn));"
      " return Object.entries(Main.panel.statusArea).filter(([k, v]) => k.startsWith('appindicator-') && v &&"
      " v.is_mapped() && drawn(v)).map(([k]) => k.slice(13)).join(' '); })()");
  std::vector<std::string> icons;
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t end = std::min(said.find(' ', at), said.size());
    if (end > at) icons.push_back(said.substr(at, end - at));
    at = end + 1;
  }
  return icons;
}

void GnomeSession::PressKeys(const std::vector<std::string>& keysyms) const {
  std::vector<std::string> argv = {BuildHelper("remote_keys")};
  argv.insert(argv.end(), keysyms.begin(), keysyms.end());
  RunOutput(AsSessionUser(argv));
}
