#include "os/ProcessEnd.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

std::atomic_flag said = ATOMIC_FLAG_INIT;
std::atomic<bool> written{false};

// One write(2) of the whole line: stdio may be in the middle of something when
// a signal comes, and another thread may end the process right after.
void WriteLine(const char* why) {
  char line[512] = "Vorn: ";
  std::size_t length = std::strlen(line);
  for (; *why && length < sizeof line - 3; ++why) line[length++] = *why;
  line[length++] = '.';
  line[length++] = '\n';
  for (const char* text = line; length > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void EndExit() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void SayWhyOnce(const char* why) {
  if (!why || !*why || said.test_and_set()) return;
  WriteLine(why);
  written = true;
}

void EndProcess(const char* why) {
  SayWhyOnce(why);
  // Another thread that noticed the same end first may still be saying so:
  // a moment for its line.
  for (int i = 0; i < 100 && said.test() && !written; ++i) {
    const timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(0);
}

void EndNow(int exitCode) {
  std::fflush(nullptr);
  ::_exit(exitCode);
}

void EndEveryExitWithCodeZero() { std::atexit(EndExit); }

}  // namespace os
