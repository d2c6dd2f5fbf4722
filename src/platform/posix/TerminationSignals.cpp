#include "platform/TerminationSignals.h"

#include "platform/posix/Posix.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<bool> requested{false};
int pipeFds[2] = {-1, -1};

void OnSignal(int) {
  requested = true;
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

void CatchSignals() {
  if (pipeFds[0] >= 0) return;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigset_t ours;
  sigemptyset(&ours);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    ::sigaction(sig, &action, nullptr);
    sigaddset(&ours, sig);
  }
  // The launcher held them back while the program was loading.
  ::sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

void WatchSignals(std::function<void()> onRequest) {
  CatchSignals();
  if (pipeFds[0] < 0) return;
  // The watcher goes with the application object.
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [onRequest = std::move(onRequest)] {
    char buffer[16];
    // Empties the pipe, so several signals that came together lead to one call.
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    onRequest();
  });
}

// The signal handlers are the process's own; every object shares them.
class PosixTerminationSignals : public TerminationSignals {
public:
  void Catch() override { CatchSignals(); }
  void EndAtOnce() override {
    sigset_t ours;
    sigemptyset(&ours);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      ::signal(sig, SIG_DFL);
      sigaddset(&ours, sig);
    }
    ::sigprocmask(SIG_UNBLOCK, &ours, nullptr);
  }
  bool Requested() const override { return requested; }
  void Watch(std::function<void()> onRequest) override { WatchSignals(std::move(onRequest)); }
};

}  // namespace

namespace posix {
std::unique_ptr<TerminationSignals> CreateTerminationSignals() { return std::make_unique<PosixTerminationSignals>(); }
}  // namespace posix
