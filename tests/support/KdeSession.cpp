#include "KdeSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int KdeSession::PlasmaRelease() {
  // Plasma's session entries carry its version ("X-KDE-PluginInfo-Version=6.3.6");
  // asking plasmashell itself would need a display.
  static const int release = [] {
    for (const char* entry : {"/usr/share/wayland-sessions/plasma.desktop", "/usr/share/xsessions/plasma.desktop"}) {
      std::ifstream file(entry);
      const std::string key = "X-KDE-PluginInfo-Version=";
      for (std::string line; std::getline(file, line);)
        if (line.starts_with(key)) return std::atoi(line.c_str() + key.size());
    }
    return 0;
  }();
  return release;
}

KdeSession::KdeSession(Options options) {
  if (!FoldersReady()) return;
  const std::string run = folder_ + "/run";
  // Only KDE's portal back end (or none): the others installed would start too.
  const std::string portals = folder_ + "/portals";
  fs::create_directory(portals);
  if (options.portal) fs::copy_file("/usr/share/xdg-desktop-portal/portals/kde.portal", portals + "/kde.portal");
  fs::copy_file("/usr/bin/kwin_wayland", folder_ + "/kwin_wayland");
  fs::permissions(folder_ + "/kwin_wayland", fs::perms(0755));

  if (options.beforeStart) options.beforeStart(*this);
  if (!StartSessionBus()) return;
  kwin_ = std::make_unique<Process>(
      AsSessionUser({"QT_QPA_PLATFORM=", folder_ + "/kwin_wayland", "--no-lockscreen", "--virtual", "--width", "1920",
                     "--height", "1080", "--output-count", std::to_string(options.outputs)}));
  if (!WaitUntil(30000, [&] { return fs::exists(run + "/wayland-0"); })) return;
  if (PlasmaRelease() >= 6 && !StartTrayWatcher()) return;
  shell_ = std::make_unique<Process>(AsSessionUser({"plasmashell"}));
  ready_ = WaitUntil(60000, [&] { return TrayHostRegistered(); });
}

// Plasma 6 keeps the tray's watcher in kded6's statusnotifierwatcher module,
// which the session's start-up loads: here it is loaded by hand, before the
// panel looks for it.
bool KdeSession::StartTrayWatcher() {
  kded_ = std::make_unique<Process>(AsSessionUser({"kded6"}));
  return WaitUntil(
      30000,
      [&] {
        Call("org.kde.kded6", "/kded", "org.kde.kded6.loadModule", {"statusnotifierwatcher"});
        return Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    {"org.kde.StatusNotifierWatcher"})
                   .find("true") != std::string::npos;
      },
      200);
}

KdeSession::~KdeSession() {
  shell_.reset();
  kded_.reset();
  kwin_.reset();
}

std::vector<std::string> KdeSession::Environment() const {
  return CommonEnvironment({"XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true",
                            "KDE_SESSION_VERSION=" + std::to_string(PlasmaRelease()), "QT_QPA_PLATFORM=wayland",
                            "XDG_DESKTOP_PORTAL_DIR=" + folder_ + "/portals"});
}

std::string KdeSession::ScreenSettings(const std::vector<std::string>& settings) const {
  std::vector<std::string> argv = {"kscreen-doctor"};
  argv.insert(argv.end(), settings.begin(), settings.end());
  // Without its colours (ESC [ ... m).
  std::string plain;
  const std::string output = RunOutput(AsSessionUser(argv), 20000);
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Stops on the m, which the loop's ++i then steps over: ESC[32mon becomes "on". A sequence
    // that never ends swallows the rest.
    if (output[i] == '\x1b') {
      while (i < output.size() && output[i] != 'm') ++i;
      continue;
    }
    plain += output[i];
  }
  return plain;
}
