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

// The lock is an flock on a file in a folder that only this user can write:
// $XDG_RUNTIME_DIR, or where that is unset or unsafe, a folder in the user's
// own home ($XDG_STATE_HOME/vorn, by default ~/.local/state/vorn), created
// private. Nothing under a shared folder such as /tmp is used: another user
// could take the name first. A folder that is a symlink, belongs to someone
// else or is open to others is refused, so nobody else can hold or swap the
// lock file.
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

// The folder for the lock, or "" with problem saying why there is none.
std::string LockFolder(std::string& problem) {
  if (const std::string runtime = Env("XDG_RUNTIME_DIR"); !runtime.empty() && IsPrivateFolder(runtime)) return runtime;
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

class FlockInstanceLock : public InstanceLock {
public:
  bool Acquire(const std::string& name) override {
    Release();
    problem_.clear();
    const std::string folder = LockFolder(problem_);
    if (folder.empty()) return false;
    const std::string path = folder + "/" + name + ".lock";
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
    fd_ = std::move(fd);
    return true;
  }
  std::string Problem() const override { return problem_; }
  void Release() override { fd_.Reset(); }

private:
  os::UniqueFd fd_;
  std::string problem_;
};

}  // namespace

namespace posix {
std::unique_ptr<InstanceLock> CreateInstanceLock() { return std::make_unique<FlockInstanceLock>(); }
}  // namespace posix
