#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DesktopSession.h"

// A headless KDE Plasma session of its own: KWin on virtual 1920x1080 outputs
// side by side (the first primary) with plasmashell's panel as the
// StatusNotifierItem host (and, from Plasma 6 on, kded6 with the tray's
// watcher), a private session bus and, when asked, the desktop
// portal with KDE's back end alone. KWin runs from a copy of its binary: the
// installed one carries file capabilities, with which the kernel would not let
// it run as another user under root. Like sway and GNOME Shell, everything runs
// as user nobody under root. Ends every process it started.
class KdeSession : public DesktopSession {
public:
  struct Options {
    int outputs = 1;
    bool portal = false;
    // Runs once the session's folders are there, before anything of it starts
    // (what the user set up before logging in).
    std::function<void(const DesktopSession&)> beforeStart = nullptr;
  };
  explicit KdeSession(Options options);
  ~KdeSession() override;

  // The major version of the Plasma installed (5, 6), 0 when none answers.
  static int PlasmaRelease();

  // Up, with a StatusNotifierItem host registered.
  bool Ready() const { return ready_; }
  std::vector<std::string> Environment() const override;
  // kscreen-doctor with these settings ("output.Virtual-1.priority.1"); its output, plain.
  std::string ScreenSettings(const std::vector<std::string>& settings) const;

private:
  bool StartTrayWatcher();

  std::unique_ptr<Process> kwin_, kded_, shell_;
  bool ready_ = false;
};
