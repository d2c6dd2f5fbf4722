#pragma once

#include <chrono>

namespace os {

// Sleeps until the moment, waking as close after it as the system allows (the
// kernel otherwise lets a sleep run on by up to 50 microseconds, to group
// wake-ups).
void SleepUntil(std::chrono::steady_clock::time_point moment);

}  // namespace os
