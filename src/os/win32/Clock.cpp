#include "os/Clock.h"

#include <thread>

namespace os {

void SleepUntil(std::chrono::steady_clock::time_point moment) { std::this_thread::sleep_until(moment); }

}  // namespace os
