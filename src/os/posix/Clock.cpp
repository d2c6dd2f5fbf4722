#include "os/Clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <thread>

namespace os {

void SleepUntil(std::chrono::steady_clock::time_point moment) {
#ifdef __linux__
  // The thread's slack is one nanosecond for this sleep, then what it was.
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::this_thread::sleep_until(moment);
  if (slack > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#else
  std::this_thread::sleep_until(moment);
#endif
}

}  // namespace os
