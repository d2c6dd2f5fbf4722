#include "os/Clock.h"

#include <thread>

namespace os {

// nanosleep: as fine as the kernel's high-resolution timers.
void SleepNearlyUntil(std::chrono::steady_clock::time_point moment) { std::this_thread::sleep_until(moment); }

}  // namespace os
