// The capture requests' channel on POSIX systems: a Unix stream socket,
// Vorn.socket, in each of the session's private places (beside the instance
// lock, PrivateFolders.h). No session bus is needed. The requester writes one
// line, "capture"; the running copy answers "accepted" once the request is
// queued, then "written <path>" or "failed <why>" up to the connection's end
// (a path may hold any byte but NUL). Both ends check that the other is a
// process of the same user (SO_PEERCRED).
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
#include "platform/posix/Posix.h"
#include "platform/posix/PrivateFolders.h"

namespace {

constexpr char kSocketStem[] = "Vorn";
constexpr char kSocketExtension[] = ".socket";
constexpr char kRequest[] = "capture\n";
constexpr char kAccepted[] = "accepted\n";
constexpr char kWritten[] = "written ";
constexpr char kFailed[] = "failed ";
// How long a requester may take to say what it wants.
constexpr int kRequestMs = 1000;

using Clock = std::chrono::steady_clock;

std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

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

bool SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += std::size_t(n);
  }
  return true;
}

// Reads what comes until the deadline: false when the deadline came first,
// true at the connection's end (or when enough says to stop).
template <typename Enough>
bool ReceiveUntil(int fd, Clock::time_point deadline, std::string& received, Enough enough) {
  while (!enough(received)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting = {fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? false : true;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;
    received.append(buffer, std::size_t(n));
  }
  return true;
}

class SocketRequest : public CaptureRequest {
public:
  explicit SocketRequest(os::UniqueFd fd) : fd_(std::move(fd)) {}
  bool Accepted() override { return fd_ && SendAll(fd_.Get(), kAccepted); }
  void Finished(bool written, const std::string& text) override {
    if (fd_) SendAll(fd_.Get(), (written ? kWritten : kFailed) + text);
    fd_.Reset();
  }

private:
  os::UniqueFd fd_;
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

  CaptureAnswer Ask(int acceptMs, int finishMs) override {
    std::string problem;
    for (const std::string& path : posix::SessionFiles(kSocketStem, kSocketExtension, problem)) {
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
      return Request(fd.Get(), "Vorn (process " + std::to_string(pid) + ")", acceptMs, finishMs);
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
    std::string line;
    const std::string request = kRequest;
    ReceiveUntil(fd.Get(), Clock::now() + std::chrono::milliseconds(kRequestMs), line,
                 [](const std::string& received) { return received.find('\n') != std::string::npos; });
    if (line == request) onRequest(std::make_shared<SocketRequest>(std::move(fd)));
  }

  static CaptureAnswer Request(int fd, const std::string& vorn, int acceptMs, int finishMs) {
    if (!SendAll(fd, kRequest)) return {CaptureAnswer::Kind::Failed, vorn + " ended before it took the request"};
    std::string received;
    const std::string accepted = kAccepted;
    if (!ReceiveUntil(fd, Clock::now() + std::chrono::milliseconds(acceptMs), received,
                      [&](const std::string& r) { return r.size() >= accepted.size(); }))
      return {CaptureAnswer::Kind::Failed,
              vorn + " runs but did not take the request within " + Seconds(acceptMs) + " (is it stopped?)"};
    if (received.compare(0, accepted.size(), accepted) != 0)
      return {CaptureAnswer::Kind::Failed, vorn + " ended before it took the request"};
    received.erase(0, accepted.size());
    if (!ReceiveUntil(fd, Clock::now() + std::chrono::milliseconds(finishMs), received,
                      [](const std::string&) { return false; }))
      return {CaptureAnswer::Kind::Failed, vorn + " took the request but did not finish the capture within " +
                                               Seconds(finishMs) + " (an error box of it may wait for its OK)"};
    for (const auto& [prefix, kind] : {std::pair{std::string(kWritten), CaptureAnswer::Kind::Written},
                                       {std::string(kFailed), CaptureAnswer::Kind::Failed}})
      if (received.compare(0, prefix.size(), prefix) == 0) return {kind, received.substr(prefix.size())};
    return {CaptureAnswer::Kind::Failed, vorn + " ended before the capture was done"};
  }

  std::vector<Listener> listeners_;
  os::UniqueFd wake_[2];
  std::thread thread_;
};

}  // namespace

namespace posix {
std::unique_ptr<CaptureChannel> CreateCaptureChannel() { return std::make_unique<SocketChannel>(); }
}  // namespace posix
