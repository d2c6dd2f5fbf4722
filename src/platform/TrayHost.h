#pragma once

enum class TrayWait { Present, TimedOut, Interrupted };

// Waits until a notification-area host is on the desktop, for at most timeoutMs.
// Sleeps on the display connection meanwhile; a termination request cuts the
// wait short (see TerminationSignals.h).
TrayWait WaitForTrayHost(int timeoutMs);
