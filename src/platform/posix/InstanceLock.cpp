#include "platform/InstanceLock.h"

#include "os/posix/UniqueFd.h"
#include "platform/posix/Posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

// The lock is an flock on a file in a folder that only this user can write:
// $XDG_RUNTIME_DIR, or when that is unset, $TMPDIR/vorn-<uid> (default /tmp).
// A folder that is a symlink, belongs to someone else or is open to others is
// refused, so nobody else can hold or swap the lock file.
namespace {

bool IsPrivateFolder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string LockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    return IsPrivateFolder(runtime) ? runtime : "";

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  folder += "/vorn-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return IsPrivateFolder(folder) ? folder : "";
}

class FlockInstanceLock : public InstanceLock {
public:
  bool Acquire(const std::string& name) override {
    Release();
    const std::string folder = LockFolder();
    if (folder.empty()) return false;
    const std::string path = folder + "/" + name + ".lock";
    os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    struct stat st = {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
      return false;
    fd_ = std::move(fd);
    return true;
  }
  void Release() override { fd_.Reset(); }

private:
  os::UniqueFd fd_;
};

}  // namespace

namespace posix {
std::unique_ptr<InstanceLock> CreateInstanceLock() { return std::make_unique<FlockInstanceLock>(); }
}  // namespace posix
