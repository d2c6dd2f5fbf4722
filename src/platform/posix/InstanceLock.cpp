#include "platform/InstanceLock.h"

#include "os/FileSystem.h"
#include "os/posix/UniqueFd.h"
#include "platform/posix/Posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// The lock is an flock on a file in a folder that only this user can write:
// one in the user's own home ($XDG_STATE_HOME/vorn, by default
// ~/.local/state/vorn, created private), named for this machine since homes
// may be shared between machines, and one in $XDG_RUNTIME_DIR where that is
// set and safe. A start holds both, so a copy started without
// XDG_RUNTIME_DIR still meets one started with it. Nothing under a shared
// folder such as /tmp is used: another user could take the name first. A
// folder that is a symlink, belongs to someone else or is open to others is
// refused, so nobody else can hold or swap the lock file.
namespace {

bool IsPrivateFolder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

std::string RuntimeFolder() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && IsPrivateFolder(runtime) ? runtime : "";
}

// The folder in the home, or "" with problem saying why there is none.
std::string StateFolder(std::string& problem) {
  std::string state = Env("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = Env("HOME");
    if (home.empty()) {
      problem = "neither XDG_RUNTIME_DIR nor HOME names a private folder for the instance lock";
      return "";
    }
    state = home + "/.local/state";
  }
  const std::string folder = state + "/vorn";
  os::CreateFolders(folder);
  if (IsPrivateFolder(folder)) return folder;
  problem = "the folder for the instance lock, " + folder +
            ", is missing, is a link, belongs to another user or is open to others";
  return "";
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0] || std::strchr(name, '/')) return "";
  return name;
}

class FlockInstanceLock : public InstanceLock {
public:
  bool Acquire(const std::string& name) override {
    Release();
    problem_.clear();
    std::string stateProblem;
    const std::string runtime = RuntimeFolder();
    const std::string state = StateFolder(stateProblem);
    if (runtime.empty() && state.empty()) {
      problem_ = stateProblem;
      return false;
    }
    const std::string host = HostName();
    if ((!runtime.empty() && !Take(runtime + "/" + name + ".lock")) ||
        (!state.empty() && !Take(state + "/" + name + (host.empty() ? "" : "." + host) + ".lock"))) {
      Release();
      return false;
    }
    return true;
  }
  std::string Problem() const override { return problem_; }
  void Release() override { fds_.clear(); }

private:
  bool Take(const std::string& path) {
    os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st = {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      problem_ = "the instance lock " + path +
                 " cannot be used: " + (fd ? std::string("it is not a plain file of this user") : std::strerror(errno));
      return false;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) problem_ = "the instance lock " + path + " cannot be taken: " + std::strerror(errno);
      return false;
    }
    fds_.push_back(std::move(fd));
    return true;
  }

  std::vector<os::UniqueFd> fds_;
  std::string problem_;
};

}  // namespace

namespace posix {
std::unique_ptr<InstanceLock> CreateInstanceLock() { return std::make_unique<FlockInstanceLock>(); }
}  // namespace posix
