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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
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

// How many connections may be waiting to say what they want; enough for
// every requester of a session at once.
constexpr std::size_t kMaxPending = 256;

enum class Connect { Made, Refused, TimedOut };

// Connects to address, waiting until deadline while the listener's queue is
// full; Refused when nobody listens there.
Connect ConnectBy(const sockaddr_un& address, Clock::time_point deadline, os::UniqueFd& fd) {
  fd = os::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Connect::Refused;
  for (;;) {
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (errno == EINPROGRESS) {
      // Not what Linux does for a local socket, but what connect may say.
      pollfd waiting = {fd.Get(), POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      if (left <= 0 || ::poll(&waiting, 1, int(left)) <= 0) return Connect::TimedOut;
      if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Connect::Refused;
      break;
    }
    // A full queue: the listener is there but takes nothing now. Nothing
    // tells when room is made, so it is tried again shortly.
    if (errno != EAGAIN) return Connect::Refused;
    if (left <= 0) return Connect::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
  }
  // From here on the protocol bounds each wait by poll.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Connect::Refused;
  return Connect::Made;
}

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
  // The requester says nothing after its request: its end closing is all
  // there is to see (POLLHUP once both directions are shut, as a close does;
  // a requester that only shut its sending side still reads).
  bool Waiting() const override {
    if (!fd_) return false;
    pollfd connection = {fd_.Get(), 0, 0};
    while (::poll(&connection, 1, 0) < 0)
      if (errno != EINTR) return true;
    return (connection.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }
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
    // The bound covers the connection too: a stopped copy whose queue of
    // connections is full does not take one.
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::milliseconds(acceptMs);
    std::string problem;
    // Only looked for: a requester makes no folder.
    for (const std::string& path : posix::SessionFiles(kSocketStem, kSocketExtension, problem, false)) {
      sockaddr_un address;
      struct stat st = {};
      if (!FitsSocketAddress(path, address) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
          st.st_uid != ::geteuid())
        continue;
      os::UniqueFd fd;
      const Connect connected = ConnectBy(address, deadline, fd);
      // A socket nobody listens on is what a copy that was killed left.
      if (connected == Connect::Refused) continue;
      if (connected == Connect::TimedOut)
        return {CaptureAnswer::Kind::Failed, "Vorn runs but did not take the request within " +
                                                 capture_protocol::Seconds(acceptMs) + " (is it stopped?)"};
      pid_t pid = 0;
      if (!SameUser(fd.Get(), pid))
        return {CaptureAnswer::Kind::Failed, path + " is not Vorn's: another user listens on it"};
      SocketConnection connection(fd.Get());
      return capture_protocol::Ask(connection, "Vorn (process " + std::to_string(pid) + ")", asked, acceptMs, finishMs,
                                   started);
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
    // Non-blocking: what is queued is taken until nothing is left.
    os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 64) != 0 || ::lstat(path.c_str(), &st) != 0) {
      problem = "cannot listen on " + path + ": " + std::strerror(errno);
      return;
    }
    listeners_.push_back({std::move(fd), path, st.st_ino, st.st_dev});
  }

  // A connection that has not yet said what it wants.
  struct Pending {
    os::UniqueFd fd;
    Clock::time_point deadline;
    std::string received;
  };

  // Every connection is read as its bytes come, each against its own
  // deadline, so that no requester (one that never speaks, or never ends its
  // line, or a crowd of them) delays another's request.
  void Loop(const std::function<void(std::shared_ptr<CaptureRequest>)>& onRequest) {
    std::vector<Pending> pending;
    std::vector<pollfd> waiting;
    for (;;) {
      waiting.clear();
      waiting.push_back({wake_[0].Get(), POLLIN, 0});
      for (const Listener& listener : listeners_) waiting.push_back({listener.fd.Get(), POLLIN, 0});
      for (const Pending& p : pending) waiting.push_back({p.fd.Get(), POLLIN, 0});
      // Each has the same time from when it came: the oldest's deadline is the first.
      const int timeout =
          pending.empty()
              ? -1
              : int(std::max<long long>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(pending.front().deadline - Clock::now()).count()));
      if (::poll(waiting.data(), waiting.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waiting[0].revents) return;
      // What has come on the connections already there, before any new one.
      const std::size_t firstPending = 1 + listeners_.size();
      std::vector<Pending> still;
      for (std::size_t i = 0; i < pending.size(); ++i) {
        Pending& p = pending[i];
        const capture_protocol::Request said =
            waiting[firstPending + i].revents ? Read(p) : capture_protocol::Request::Incomplete;
        if (const auto asked = AskedBy(said)) Hand(std::move(p.fd), *asked, onRequest);
        if (said == capture_protocol::Request::Incomplete && Clock::now() < p.deadline) still.push_back(std::move(p));
      }
      pending = std::move(still);
      for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (waiting[1 + i].revents & POLLIN) TakeAll(listeners_[i].fd.Get(), pending, onRequest);
    }
  }

  // Takes what is waiting on a listener, up to one full round of kMaxPending.
  static void TakeAll(int listener, std::vector<Pending>& pending,
                      const std::function<void(std::shared_ptr<CaptureRequest>)>& onRequest) {
    for (std::size_t taken = 0; taken < kMaxPending; ++taken) {
      os::UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EMFILE && errno != ENFILE) return;
        // Out of descriptors: the oldest waiting connection makes room; with
        // none to give, the next try waits a little rather than spin.
        if (pending.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return;
        }
        pending.erase(pending.begin());
        continue;
      }
      pid_t pid = 0;
      // Only this user's processes may ask; anyone else is let go without a word.
      if (!SameUser(fd.Get(), pid)) continue;
      Pending p{std::move(fd), Clock::now() + std::chrono::milliseconds(capture_protocol::kRequestMs), {}};
      // A requester has mostly said it all by the time it is taken.
      const capture_protocol::Request said = Read(p);
      if (const auto asked = AskedBy(said)) Hand(std::move(p.fd), *asked, onRequest);
      if (said != capture_protocol::Request::Incomplete) continue;
      // The oldest has had the longest to speak.
      if (pending.size() >= kMaxPending) pending.erase(pending.begin());
      pending.push_back(std::move(p));
    }
  }

  // Reads what a connection has sent, never more than a request may hold.
  static capture_protocol::Request Read(Pending& p) {
    for (;;) {
      char buffer[capture_protocol::kRequestMax + 1];
      const ssize_t n = ::recv(p.fd.Get(), buffer, sizeof buffer - p.received.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return capture_protocol::Request::Incomplete;
      // The requester went, or what it says is not a request.
      if (n <= 0) return capture_protocol::Request::Refused;
      p.received.append(buffer, std::size_t(n));
      const capture_protocol::Request said = capture_protocol::JudgeRequest(p.received);
      if (said != capture_protocol::Request::Incomplete) return said;
    }
  }

  static std::optional<Asked> AskedBy(capture_protocol::Request said) {
    if (said == capture_protocol::Request::Capture) return Asked::Capture;
    if (said == capture_protocol::Request::Settings) return Asked::Settings;
    return std::nullopt;
  }

  static void Hand(os::UniqueFd fd, Asked asked,
                   const std::function<void(std::shared_ptr<CaptureRequest>)>& onRequest) {
    // An answer never holds the UI's thread for long, whatever the requester does.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return;
    const timeval sendBound = {1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);
    onRequest(std::make_shared<SocketRequest>(std::move(fd), asked));
  }

  std::vector<Listener> listeners_;
  os::UniqueFd wake_[2];
  std::thread thread_;
};

}  // namespace

namespace posix {
std::unique_ptr<CaptureChannel> CreateCaptureChannel() { return std::make_unique<SocketChannel>(); }
}  // namespace posix
