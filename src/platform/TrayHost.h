#pragma once

#include <functional>
#include <string>

enum class TrayWait { Present, TimedOut, Interrupted };

// The notification area (tray) that will show the program's icon.
class TrayHost {
public:
  virtual ~TrayHost() = default;
  // Waits until a tray host is on the desktop, for at most timeoutMs; asks
  // interrupted now and then and gives up when it says so.
  virtual TrayWait WaitForHost(int timeoutMs, const std::function<bool()>& interrupted) = 0;
  // While no host is there: what the desktop lacks and how to get it, where
  // that is known (GNOME Shell shows tray icons only through an extension);
  // "" otherwise.
  virtual std::string MissingHost() const { return ""; }
};
