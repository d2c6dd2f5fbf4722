#include "os/Clock.h"

#include <windows.h>

#include <thread>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace os {

namespace {

// Sleep, and the C++ library's sleeps built on it, end on the system's clock
// tick: 15.6 ms unless some program asked for finer, so a 20 ms pause would
// last about 31. A high-resolution waitable timer (Windows 10 1803 on) ends
// within a fraction of a millisecond. Each thread keeps its own, closed as it ends.
class ThreadTimer {
public:
  ThreadTimer()
      : timer_(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_MODIFY_STATE | SYNCHRONIZE)) {}
  ~ThreadTimer() {
    if (timer_) ::CloseHandle(timer_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  // False where there is no such timer: the caller sleeps as it can.
  bool SleepFor(std::chrono::nanoseconds span) const {
    if (!timer_) return false;
    // Relative due times are negative, in 100 ns units; rounded up, never early.
    LARGE_INTEGER due;
    due.QuadPart = -((span.count() + 99) / 100);
    return ::SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
           ::WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0;
  }

private:
  HANDLE timer_;
};

}  // namespace

void SleepNearlyUntil(std::chrono::steady_clock::time_point moment) {
  const auto left = moment - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return;
  thread_local const ThreadTimer timer;
  if (!timer.SleepFor(left)) std::this_thread::sleep_until(moment);
}

}  // namespace os
