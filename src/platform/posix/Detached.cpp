#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/Posix.h"

namespace {

// How many threads this process runs now; 0 when that cannot be found out.
int ThreadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

}  // namespace

namespace posix {

bool RunDetached(const std::function<void()>& work) {
  // A copy of a process that runs other threads may find a lock of theirs
  // held for good; one of a process with a single thread may do anything.
  if (ThreadCount() != 1) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // A session of its own, then a process that is not its leader, so that
    // it can never take a terminal, and that nobody waits for: the one
    // between ends at once and is reaped by whoever made it.
    ::setsid();
    const pid_t worker = ::fork();
    if (worker != 0) ::_exit(worker < 0 ? 1 : 0);
    // Nothing of the process it came from stays open in it: a pipe reader
    // (a script's `$(vorn --capture)`) sees its end, and no lock stays held.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd)
      if (null >= 0) ::dup2(null, fd);
    ::close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) ::signal(sig, SIG_DFL);
    work();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace posix
