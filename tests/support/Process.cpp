#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TempDir.h"

extern char** environ;

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    // An entry without = is compared whole, so "DISPLAY" drops the inherited DISPLAY and the loop
    // below adds nothing for it.
    for (const auto& x : extra) overridden |= x.substr(0, x.find('=')) == name;
    if (!overridden) result.push_back(entry);
  }
  for (const auto& x : extra)
    if (x.find('=') != std::string::npos) result.push_back(x);  // "NAME" alone removes NAME
  return result;
}

// The pointers lead into the given strings, which must stay alive and unchanged until exec. The
// null at the end is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// fork and exec rather than posix_spawn, for the one thing spawn cannot do: the
// child dies with this process, so a test that is killed leaves no server behind.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env,
            const std::vector<std::pair<int, int>>& fdMap, int stdoutFd) {
  // Everything that allocates is prepared before the fork: in the child of a program with several
  // threads, another thread's lock on the heap could be held for good.
  auto environment = MergedEnvironment(env);
  auto envp = Pointers(environment);
  auto args = Pointers(argv);
  const bool quietErrors = !std::getenv("VORN_TEST_VERBOSE");
  const pid_t parent = ::getpid();
  int errorPipe[2];
  // Close-on-exec makes this pipe tell success from failure: a successful exec closes the child's
  // end and the parent reads nothing, a failed one sends errno.
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no signal would come any more; a changed
    // parent id shows that case.
    if (::getppid() != parent) ::_exit(127);
    // Blocked and ignored signals are inherited through exec, so both are reset to give the
    // program a normal start.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
    if (quietErrors) ::dup2(null, 2);
    // Done after the standard streams, so that an entry may also replace one of 0 to 2.
    for (auto [from, to] : fdMap) ::dup2(from, to);  // dup2 clears close-on-exec on the copy
    ::execvpe(args[0], args.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] auto n = ::write(errorPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  int error = 0;
  // Waits until the child has either become the new program or failed to, so a returned pid
  // belongs to a program that did start.
  const bool failed = ::read(errorPipe[0], &error, sizeof error) == sizeof error;
  ::close(errorPipe[0]);
  // The failed child is reaped before throwing, or it would remain as a zombie.
  if (failed) {
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  return pid;
}

// As shells count it: exit code 3 gives 3, an end by SIGKILL (9) gives 137.
int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::vector<std::pair<int, int>>& fdMap)
    : pid_(Spawn(argv, env, fdMap, -1)) {}

// Asking Running() first keeps the signal from a pid that was already reaped and may belong to
// another process by now. The wait then reaps the killed child.
Process::~Process() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
}

bool Process::Running() { return !Wait(0).has_value(); }

std::optional<int> Process::Wait(int timeoutMs) {
  // A child can be reaped only once; later calls must answer from the stored status.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Woken the moment the process ends (a pid file descriptor), so that what
  // is timed is the process and not the wait's steps; where there is none,
  // looked at every few milliseconds.
  const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || r < 0) {
      if (pidfd >= 0) ::close(pidfd);
      // waitpid fails when there is no such child left to wait for; that is stored as -1 and
      // counts as ended.
      return status_ = r < 0 ? -1 : Decode(status);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Checked after waitpid, so a timeout of 0 still looks once, which is what Running() relies
    // on.
    if (left <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return std::nullopt;
    }
    if (pidfd >= 0) {
      pollfd ended = {pidfd, POLLIN, 0};
      ::poll(&ended, 1, int(std::min<long long>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void Process::Signal(int sig) {
  if (Running()) ::kill(pid_, sig);
}

std::string RunOutput(const std::vector<std::string>& argv, int timeoutMs, int* exitCode) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = Spawn(argv, {}, {}, fds[1]);
  ::close(fds[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    // Rounded up, so that a remaining 0.4 ms is waited for as 1 instead of counting as time run
    // out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    // On a timeout the output read so far is still returned, and the exit code becomes 137 if the
    // kill is what ended the program.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // The end of output is seen once every copy of the write end is closed, which is why the
    // parent gave up its own right after the start.
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (exitCode) *exitCode = Decode(status);
  return output;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. One
// that takes long itself can overrun the limit.
bool WaitUntil(int timeoutMs, const std::function<bool()>& condition, int stepMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

// setpriv replaces itself with the command, so the pid stays the same and signals reach the
// program itself.
std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  return argv;
}

std::string BuildHelper(const std::string& name) {
  namespace fs = std::filesystem;
  const char* build = std::getenv("VORN_BUILD_DIR");
  if (!build) throw std::runtime_error("VORN_BUILD_DIR is not set");
  const fs::path original = fs::path(build) / "tests" / name;
  if (::geteuid() != 0) return original.string();
  static std::mutex mutex;
  static TempDir helpers;  // 0755, under the temporary folder
  const std::lock_guard lock(mutex);
  const fs::path copy = helpers.Path() / name;
  if (!fs::exists(copy)) {
    fs::copy_file(original, copy);
    fs::permissions(copy, fs::perms(0755));
  }
  return copy.string();
}

void UnmountDocumentPortal(const std::string& runtimeFolder) {
  const std::string doc = runtimeFolder + "/doc";
  // The direct unmount needs privileges; where it fails, fusermount3 tries it as an ordinary user
  // may. Both detach lazily, so a mount still in use does not block them.
  if (::umount2(doc.c_str(), MNT_DETACH) != 0 && std::filesystem::exists(runtimeFolder))
    RunOutput({"fusermount3", "-u", "-z", "-q", doc}, 5000);
}
