#pragma once

enum class TrayWait { Present, TimedOut, Interrupted };

#include <functional>

// Waits until a notification-area host is on the desktop, for at most timeoutMs:
// an XEmbed tray, watched on the display connection, or whatever otherHost
// reports (asked now and then while waiting). A termination request cuts the
// wait short (see TerminationSignals.h).
TrayWait WaitForTrayHost(int timeoutMs, const std::function<bool()>& otherHost = {});
