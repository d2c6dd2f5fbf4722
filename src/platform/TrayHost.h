#pragma once

#include <functional>

enum class TrayWait { Present, TimedOut, Interrupted };

// The notification area (tray) that will show the program's icon.
class TrayHost {
public:
  virtual ~TrayHost() = default;
  // Waits until a tray host is on the desktop, for at most timeoutMs; asks
  // interrupted now and then and gives up when it says so.
  virtual TrayWait WaitForHost(int timeoutMs, const std::function<bool()>& interrupted) = 0;
};
