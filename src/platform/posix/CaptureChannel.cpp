// The capture requests' channel on POSIX systems: a Unix stream socket,
// Vorn.socket, in each of the session's private places (beside the instance
// lock, PrivateFolders.h). No session bus is needed. What is said on it is
// CaptureProtocol.h's. Both ends check that the other is a process of the
// same user (SO_PEERCRED).
#include "platform/CaptureChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/posix/UniqueFd.h"
#include "platform/CaptureProtocol.h"
#include "platform/posix/Posix.h"
#include "platform/posix/PrivateFolders.h"

namespace {

constexpr char kSocketStem[] = "Vorn";
constexpr char kSocketExtension[] = ".socket";

using capture_protocol::Clock;

bool FitsSocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The other end's process, when it belongs to this user.
bool SameUser(int fd, pid_t& pid) {
  ucred peer = {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  pid = peer.pid;
  return peer.uid == ::geteuid();
}

// A connected socket, as the protocol speaks over it.
class SocketConnection {
public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  bool Send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  bool Receive(Clock::time_point deadline, std::string& received,
               const std::function<bool(const std::string&)>& enough) {
    while (!enough(received)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd waiting = {fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, int(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return false;
      if (ready < 0) return true;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return true;
      received.append(buffer, std::size_t(n));
    }
    return true;
  }

private:
  int fd_;
};

class SocketRequest : public CaptureRequest {
public:
  SocketRequest(os::UniqueFd fd, Asked asked) : fd_(std::move(fd)), asked_(asked) {}
  Asked What() const override { return asked_; }
  bool Accepted() override { return fd_ && SocketConnection(fd_.Get()).Send(capture_protocol::kAccepted); }
  void Finished(bool written, const std::string& text) override {
    if (fd_) SocketConnection(fd_.Get()).Send(capture_protocol::Answer(written, text));
    fd_.Reset();
  }

private:
  os::UniqueFd fd_;
  Asked asked_;
};

class SocketChannel : public CaptureChannel {
public:
  ~SocketChannel() override {
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] auto n = ::write(wake_[1].Get(), &byte, 1);
      thread_.join();
    }
    // Only our own socket goes: a copy that started after us may have put its own there.
    for (const Listener& listener : listeners_) {
      struct stat st = {};
      if (::lstat(listener.path.c_str(), &st) == 0 && st.st_ino == listener.inode && st.st_dev == listener.device)
        ::unlink(listener.path.c_str());
    }
  }

  std::string Serve(std::function<void(std::shared_ptr<CaptureRequest>)> onRequest) override {
    std::string problem;
    for (const std::string& path : posix::SessionFiles(kSocketStem, kSocketExtension, problem)) Listen(path, problem);
    if (listeners_.empty()) return problem;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::string("cannot listen: ") + std::strerror(errno);
    wake_[0] = os::UniqueFd(fds[0]);
    wake_[1] = os::UniqueFd(fds[1]);
    thread_ = std::thread([this, onRequest = std::move(onRequest)] { Loop(onRequest); });
    return "";
  }

  CaptureAnswer Ask(Asked asked, int acceptMs, int finishMs) override {
    std::string problem;
    // Only looked for: a requester makes no folder.
    for (const std::string& path : posix::SessionFiles(kSocketStem, kSocketExtension, problem, false)) {
      sockaddr_un address;
      struct stat st = {};
      if (!FitsSocketAddress(path, address) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
          st.st_uid != ::geteuid())
        continue;
      os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      // A socket nobody listens on is what a copy that was killed left.
      if (!fd || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) continue;
      pid_t pid = 0;
      if (!SameUser(fd.Get(), pid))
        return {CaptureAnswer::Kind::Failed, path + " is not Vorn's: another user listens on it"};
      SocketConnection connection(fd.Get());
      return capture_protocol::Ask(connection, "Vorn (process " + std::to_string(pid) + ")", asked, acceptMs, finishMs);
    }
    return {};
  }

private:
  struct Listener {
    os::UniqueFd fd;
    std::string path;
    ino_t inode = 0;
    dev_t device = 0;
  };

  void Listen(const std::string& path, std::string& problem) {
    sockaddr_un address;
    if (!FitsSocketAddress(path, address)) {
      problem = path + " is too long a name for a socket";
      return;
    }
    // We hold the instance lock: a socket there is one a copy that was killed left.
    struct stat st = {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        problem = path + " is there and is not a socket";
        return;
      }
      ::unlink(path.c_str());
    }
    os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 64) != 0 || ::lstat(path.c_str(), &st) != 0) {
      problem = "cannot listen on " + path + ": " + std::strerror(errno);
      return;
    }
    listeners_.push_back({std::move(fd), path, st.st_ino, st.st_dev});
  }

  void Loop(const std::function<void(std::shared_ptr<CaptureRequest>)>& onRequest) {
    std::vector<pollfd> waiting;
    for (const Listener& listener : listeners_) waiting.push_back({listener.fd.Get(), POLLIN, 0});
    waiting.push_back({wake_[0].Get(), POLLIN, 0});
    for (;;) {
      if (::poll(waiting.data(), waiting.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waiting.back().revents) return;
      for (std::size_t i = 0; i + 1 < waiting.size(); ++i)
        if (waiting[i].revents & POLLIN) Take(waiting[i].fd, onRequest);
    }
  }

  static void Take(int listener, const std::function<void(std::shared_ptr<CaptureRequest>)>& onRequest) {
    os::UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    pid_t pid = 0;
    // Only this user's processes may ask; anyone else is let go without a word.
    if (!fd || !SameUser(fd.Get(), pid)) return;
    // An answer never holds the UI's thread for long, whatever the requester does.
    const timeval sendBound = {1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);
    SocketConnection connection(fd.Get());
    if (const auto asked = capture_protocol::ReadRequest(connection))
      onRequest(std::make_shared<SocketRequest>(std::move(fd), *asked));
  }

  std::vector<Listener> listeners_;
  os::UniqueFd wake_[2];
  std::thread thread_;
};

}  // namespace

namespace posix {
std::unique_ptr<CaptureChannel> CreateCaptureChannel() { return std::make_unique<SocketChannel>(); }
}  // namespace posix
