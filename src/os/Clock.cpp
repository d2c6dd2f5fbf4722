#include "os/Clock.h"

namespace os {

namespace {

// A sleep wakes late by the kernel's timer slack and by the time an idle core
// takes to run the thread again: tens of microseconds together. The last
// stretch before the moment is waited out awake.
constexpr auto kAwake = std::chrono::microseconds(200);

}  // namespace

void SleepUntil(std::chrono::steady_clock::time_point moment) {
  SleepNearlyUntil(moment - kAwake);
  while (std::chrono::steady_clock::now() < moment) {
  }
}

}  // namespace os
