/*
 * Keeps a second copy of the program from starting in the same session by holding an exclusive
 * flock on each file SessionFiles names. Acquire drops the locks it held, then takes the files in
 * order and gives all of them back when one fails. The descriptors in fds_ are the locks, so they
 * must stay open for as long as the session is claimed.
 */
#include "platform/InstanceLock.h"

#include "os/FileSystem.h"
#include "os/posix/UniqueFd.h"
#include "platform/posix/Posix.h"
#include "platform/posix/PrivateFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// The lock is an flock on a file in each of the session's private places
// (PrivateFolders.h). A start holds both, so a copy started without
// XDG_RUNTIME_DIR still meets one started with it.
namespace {

class FlockInstanceLock : public InstanceLock {
public:
  bool Acquire(const std::string& name) override {
    Release();
    problem_.clear();
    const std::vector<std::string> places = posix::SessionFiles(name, ".lock", problem_);
    if (places.empty()) return false;
    problem_.clear();
    for (const std::string& place : places)
      if (!Take(place)) {
        Release();
        return false;
      }
    return true;
  }
  std::string Problem() const override { return problem_; }
  void Release() override { fds_.clear(); }

private:
  bool Take(const std::string& path) {
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a special file from holding up the open; the
    // test below then takes only a regular file of this user.
    os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st = {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      problem_ = "the instance lock " + path +
                 " cannot be used: " + (fd ? std::string("it is not a plain file of this user") : std::strerror(errno));
      return false;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK means another holder has the lock, so problem_ stays empty and callers can
      // tell that from a real failure.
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
