#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>

#include "os/ProcessEnd.h"
#include "platform/DesktopDisplay.h"
#include "platform/posix/Posix.h"

namespace posix {

bool PeerGone(int fd, int waitMs) {
  if (fd < 0) return false;
  pollfd p = {fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
  }
  if (ready != 1) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  // Readable: data, or the end of the stream.
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

namespace {

const DesktopDisplay* watched = nullptr;

void OnCrash(int sig) {
  if (watched && watched->Lost(kDisplayLossSettlesMs)) os::EndProcess(kDisplayLost);
  // A crash of its own: the default action (the handler is gone already)
  // once this returns.
  if (sig == SIGABRT) ::raise(sig);
}

// A write to a connection whose other end has gone then fails with EPIPE, which
// the display library reports as a lost connection, instead of killing the
// process. A handler rather than SIG_IGN: the programs it starts get the
// default action back.
void OnBrokenPipe(int) {}

}  // namespace

void EndCrashesAfterLoss(const DesktopDisplay& display) {
  watched = &display;
  struct sigaction action = {};
  action.sa_handler = OnCrash;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
  struct sigaction pipe = {};
  pipe.sa_handler = OnBrokenPipe;
  pipe.sa_flags = SA_RESTART;
  sigemptyset(&pipe.sa_mask);
  ::sigaction(SIGPIPE, &pipe, nullptr);
}

}  // namespace posix
