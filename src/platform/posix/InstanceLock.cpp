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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// The lock is an flock on a file in each of the session's private places
// (PrivateFolders.h). A start holds both, so a copy started without
// XDG_RUNTIME_DIR still meets one started with it.
namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(2);

class FlockInstanceLock : public InstanceLock {
public:
  bool Acquire(const std::string& name) override { return AcquireWithin(name, 0); }
  bool AcquireWithin(const std::string& name, int waitMs) override {
    Release();
    problem_.clear();
    const std::vector<std::string> places = posix::SessionFiles(name, ".lock", problem_);
    if (places.empty()) return false;
    problem_.clear();
    // One deadline for all the places: each is taken in the same order by
    // every process, so whoever holds the first gets the rest soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const std::string& place : places)
      if (!Take(place, deadline)) {
        Release();
        return false;
      }
    return true;
  }
  std::string Problem() const override { return problem_; }
  void Release() override { fds_.clear(); }

private:
  bool Take(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st = {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      problem_ = "the instance lock " + path +
                 " cannot be used: " + (fd ? std::string("it is not a plain file of this user") : std::strerror(errno));
      return false;
    }
    // flock itself waits without a bound: it is tried again every few
    // milliseconds until the deadline instead.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        problem_ = "the instance lock " + path + " cannot be taken: " + std::strerror(errno);
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kRetryEvery);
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
