#pragma once

#include <chrono>

namespace os {

// Sleeps until the moment and returns as soon after it as the thread can: a
// busy machine may still keep it waiting, but it never returns before.
void SleepUntil(std::chrono::steady_clock::time_point moment);

// Sleeps until about the moment, as finely as the system's timers go: each
// platform's own. SleepUntil waits out what is left.
void SleepNearlyUntil(std::chrono::steady_clock::time_point moment);

}  // namespace os
