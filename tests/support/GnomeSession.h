#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// A headless GNOME Shell session of its own (virtual monitors of the given
// sizes, side by side, the first primary),
// with the AppIndicator extension enabled for tray icons, a private session
// bus (the desktop portal and its GNOME back end start on it when asked) and a
// stand-in for the system bus that lets everyone in. GNOME Shell, like sway,
// runs as user nobody under root. Ends every process it started.
class GnomeSession {
public:
  explicit GnomeSession(const std::vector<std::string>& monitors = {"1920x1080"});
  ~GnomeSession();

  // Up, with a StatusNotifierItem host registered.
  bool Ready() const { return ready_; }
  // The environment of the session's programs.
  std::vector<std::string> Environment() const;
  // A program run as the session's user.
  std::vector<std::string> AsSessionUser(const std::vector<std::string>& argv) const;
  // gdbus call on the session bus; returns its output.
  std::string Call(const std::string& destination, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args = {}) const;
  // Lets programs outside a sandbox take screenshots without asking the user.
  void AllowScreenshots() const;
  // Whether the user has answered that question with yes.
  bool ScreenshotsAllowed() const;
  // Presses keys (X keysyms in hexadecimal) as the user would.
  void PressKeys(const std::vector<std::string>& keysyms) const;
  // The bus names of the registered StatusNotifierItems.
  std::vector<std::string> TrayItems() const;
  const std::string& Folder() const { return folder_; }

private:
  TempDir dir_;
  std::string folder_;
  std::unique_ptr<Process> systemBus_, bus_, shell_;
  bool ready_ = false;
};
