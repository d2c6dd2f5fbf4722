// The pause before a capture: on every platform, it never ends before its moment.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/Clock.h"

namespace {

// Moments past, within the last stretch waited out awake, beyond it, and as
// far off as the pause itself.
void SleepsEachNeverWakingEarly() {
  for (int micros : {-5, 0, 1, 150, 2000, 20000}) {
    const auto moment = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    os::SleepUntil(moment);
    EXPECT_GE(std::chrono::steady_clock::now(), moment) << micros;
  }
}

}  // namespace

TEST(Clock, SleepUntilNeverWakesEarly) {
  SleepsEachNeverWakingEarly();
  // Again on the same thread, with what the first sleeps made, and on a
  // thread of its own that then ends.
  SleepsEachNeverWakingEarly();
  std::thread other(SleepsEachNeverWakingEarly);
  other.join();
}
