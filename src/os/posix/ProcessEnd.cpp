#include "os/ProcessEnd.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

std::atomic_flag said = ATOMIC_FLAG_INIT;

// write(2) alone: stdio may be in the middle of something when a signal comes.
void Write(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void EndExit() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void SayWhyOnce(const char* why) {
  if (!why || !*why || said.test_and_set()) return;
  Write("Vorn: ");
  Write(why);
  Write(".\n");
}

void EndProcess(const char* why) {
  SayWhyOnce(why);
  ::_exit(0);
}

void EndEveryExitWithCodeZero() { std::atexit(EndExit); }

}  // namespace os
