#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// What the headless desktop sessions of the tests share: a folder with the
// user's home and runtime folders (owned by nobody under root), programs run as
// that user in the session's environment, and calls on its session bus.
class DesktopSession {
public:
  // Ends the session bus and undoes the document portal's mount (after the
  // desktop's own processes, which the derived session ends first).
  virtual ~DesktopSession();

  // The environment of the session's programs.
  virtual std::vector<std::string> Environment() const = 0;
  // A program run as the session's user.
  std::vector<std::string> AsSessionUser(const std::vector<std::string>& argv) const;
  // gdbus call on the session bus; returns its output.
  std::string Call(const std::string& destination, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args = {}) const;
  // The bus names of the registered StatusNotifierItems.
  std::vector<std::string> TrayItems() const;
  // Lets programs outside a sandbox take screenshots through the desktop
  // portal without asking the user.
  void AllowScreenshots() const;
  // Whether the user has answered that question with yes.
  bool ScreenshotsAllowed() const;
  // Whether a StatusNotifierItem host has registered.
  bool TrayHostRegistered() const;
  const std::string& Folder() const { return folder_; }
  // The user's Pictures folder (in the home folder, named in its user-dirs.dirs),
  // where the desktops' portals write their screenshots.
  std::string PicturesFolder() const { return folder_ + "/home/Pictures"; }

protected:
  DesktopSession();
  // Whether home and run exist and belong to the session's user (and the
  // home's Pictures folder, as users have one).
  bool FoldersReady() const { return foldersReady_; }
  // What every session's programs have (home, runtime folder, session bus, the
  // Wayland display, no X display), then the desktop's own variables.
  std::vector<std::string> CommonEnvironment(const std::vector<std::string>& own) const;
  // Starts the session bus (run/bus) as the session's user; whether it came up.
  bool StartSessionBus();

  TempDir dir_;
  std::string folder_;

private:
  // A property of the session's StatusNotifierWatcher, as gdbus prints it.
  std::string WatcherProperty(const std::string& name) const;

  bool foldersReady_ = false;
  std::unique_ptr<Process> bus_;
};
