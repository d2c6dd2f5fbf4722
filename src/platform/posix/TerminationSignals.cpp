#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<bool> requested{false};
int pipeFds[2] = {-1, -1};

void OnSignal(int) {
  requested = true;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchTerminationSignals() {
  if (pipeFds[0] >= 0) return;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

bool TerminationRequested() { return requested; }

void WatchTerminationSignals(std::function<void()> onRequest) {
  CatchTerminationSignals();
  if (pipeFds[0] < 0) return;
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [onRequest = std::move(onRequest)] {
    char buffer[16];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    onRequest();
  });
}
