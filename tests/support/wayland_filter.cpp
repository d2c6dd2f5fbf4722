// The compositor as its clients see it, less some of its globals: a socket
// that passes everything on both ways, file descriptors too, but the
// registry's announcements of the named interfaces. It stands for a
// compositor that keeps its screen copy from ordinary programs (as one does
// for programs in a sandbox): they see no such global, while the programs
// that connect to the compositor itself (the desktop portal's) still do.
// Usage: wayland_filter SOCKET INTERFACE...
//   SOCKET is made in XDG_RUNTIME_DIR; the compositor is WAYLAND_DISPLAY's.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// libwayland sends and takes at most this many descriptors with one message.
constexpr std::size_t kMaxFds = 28;

std::set<std::string> hidden;

// One client's connection and the compositor's for it; both close when the
// last of its two relays ends.
struct Pair {
  int client = -1, compositor = -1;
  std::mutex mutex;
  std::set<std::uint32_t> registries;   // the client's wl_registry objects
  std::set<std::uint32_t> hiddenNames;  // the globals it was not told of
  ~Pair() {
    ::close(client);
    ::close(compositor);
  }
  // One side has gone: so has the other.
  void End() {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(compositor, SHUT_RDWR);
  }
};

// Reads what comes, and the descriptors that come with it, into fds.
ssize_t Receive(int fd, char* buffer, std::size_t size, std::vector<int>& fds) {
  iovec io = {buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
  msghdr message = {};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const int* received = reinterpret_cast<const int*>(CMSG_DATA(c));
      fds.insert(fds.end(), received, received + count);
    }
  return n;
}

// Sends the bytes, the descriptors with the first of them (a few with each
// write, as libwayland takes them), and closes our copies of those.
bool Send(int fd, const std::string& bytes, std::vector<int>& fds) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::size_t count = std::min(fds.size(), kMaxFds);
    // More descriptors than one write takes: one byte each write until they are gone.
    const std::size_t size = fds.size() > kMaxFds ? 1 : bytes.size() - sent;
    iovec io = {const_cast<char*>(bytes.data() + sent), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
    msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (count > 0) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * count);
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * count);
    }
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (std::size_t i = 0; i < count; ++i) ::close(fds[i]);
    fds.erase(fds.begin(), fds.begin() + std::ptrdiff_t(count));
    sent += std::size_t(n);
  }
  return true;
}

std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

// What the compositor says, on to the client, less the hidden globals.
std::string Filter(Pair& pair, std::string& pending) {
  std::string out;
  std::size_t at = 0;
  const std::lock_guard lock(pair.mutex);
  while (pending.size() - at >= 8) {
    const std::uint32_t object = Word(pending, at), sizeAndOpcode = Word(pending, at + 4);
    const std::size_t size = sizeAndOpcode >> 16;
    const std::uint32_t opcode = sizeAndOpcode & 0xffff;
    if (size < 8 || pending.size() - at < size) break;
    bool keep = true;
    if (pair.registries.count(object) && opcode == 0 && size >= 16) {
      // wl_registry.global: name, interface (length with its NUL, then the text), version.
      const std::uint32_t name = Word(pending, at + 8), length = Word(pending, at + 12);
      const std::string interface =
          length > 0 && 16 + length <= size ? std::string(pending.data() + at + 16, length - 1) : std::string();
      if (hidden.count(interface)) {
        pair.hiddenNames.insert(name);
        keep = false;
      }
    } else if (pair.registries.count(object) && opcode == 1 && size >= 12) {
      keep = !pair.hiddenNames.count(Word(pending, at + 8));  // wl_registry.global_remove
    } else if (object == 1 && opcode == 1 && size >= 12) {
      pair.registries.erase(Word(pending, at + 8));  // wl_display.delete_id
    }
    if (keep) out.append(pending, at, size);
    at += size;
  }
  pending.erase(0, at);
  return out;
}

// What the client asks, noting the registries it makes (wl_display.get_registry).
void Note(Pair& pair, std::string& pending) {
  std::size_t at = 0;
  const std::lock_guard lock(pair.mutex);
  while (pending.size() - at >= 8) {
    const std::uint32_t object = Word(pending, at), sizeAndOpcode = Word(pending, at + 4);
    const std::size_t size = sizeAndOpcode >> 16;
    if (size < 8 || pending.size() - at < size) break;
    if (object == 1 && (sizeAndOpcode & 0xffff) == 1 && size >= 12) pair.registries.insert(Word(pending, at + 8));
    at += size;
  }
  pending.erase(0, at);
}

// One direction of a pair, until either side ends.
void Relay(std::shared_ptr<Pair> pair, bool fromClient) {
  const int from = fromClient ? pair->client : pair->compositor;
  const int to = fromClient ? pair->compositor : pair->client;
  std::string pending;
  std::vector<int> fds;
  for (;;) {
    char buffer[64 * 1024];
    const ssize_t n = Receive(from, buffer, sizeof buffer, fds);
    if (n <= 0) break;
    pending.append(buffer, std::size_t(n));
    std::string out;
    if (fromClient) {
      // Passed on as it comes; only read for its registries.
      out.assign(buffer, std::size_t(n));
      Note(*pair, pending);
    } else {
      out = Filter(*pair, pending);
    }
    if (!out.empty() && !Send(to, out, fds)) break;
  }
  for (const int fd : fds) ::close(fd);
  pair->End();
}

bool Address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (argc < 2 || !runtime || !display) {
    std::fputs("usage: wayland_filter SOCKET INTERFACE... (with XDG_RUNTIME_DIR and WAYLAND_DISPLAY)\n", stderr);
    return 2;
  }
  for (int i = 2; i < argc; ++i) hidden.insert(argv[i]);
  const std::string compositorPath = display[0] == '/' ? display : std::string(runtime) + "/" + display;
  const std::string ownPath = std::string(runtime) + "/" + argv[1];
  sockaddr_un own, compositor;
  if (!Address(ownPath, own) || !Address(compositorPath, compositor)) return 2;
  // Made under another name and then put in place: once the socket is
  // there, it takes clients.
  const std::string making = ownPath + ".new";
  sockaddr_un made;
  if (!Address(making, made)) return 2;
  ::unlink(making.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&made), sizeof made) != 0 ||
      ::listen(listener, 16) != 0 || ::rename(making.c_str(), ownPath.c_str()) != 0) {
    std::perror("wayland_filter");
    return 1;
  }
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return 1;
    }
    auto pair = std::make_shared<Pair>();
    pair->client = client;
    pair->compositor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pair->compositor < 0 ||
        ::connect(pair->compositor, reinterpret_cast<const sockaddr*>(&compositor), sizeof compositor) != 0)
      continue;  // the client's connection closes with the pair
    std::thread(Relay, pair, true).detach();
    std::thread(Relay, pair, false).detach();
  }
}
