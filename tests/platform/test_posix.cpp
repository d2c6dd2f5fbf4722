// The POSIX and freedesktop back ends on their own, and the null back end of
// every service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "Process.h"
#include "TempDir.h"
#include "core/Exception.h"
#include "os/posix/UniqueFd.h"
#include "platform/CaptureChannel.h"
#include "platform/CaptureSignal.h"
#include "platform/DesktopDisplay.h"
#include "platform/DocumentOpener.h"
#include "platform/DocumentsFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MountPoints.h"
#include "platform/ScreenGrabber.h"
#include "platform/TerminationSignals.h"
#include "platform/TrayHost.h"
#include "platform/null/Null.h"
#include "platform/posix/Posix.h"

// The documents folder comes from the environment and the user's XDG folder settings.
class PersonalFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("vorn-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_ / ".config");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  void WriteDirs(const std::string& text) { std::ofstream(home_ / ".config/user-dirs.dirs") << text; }
  std::filesystem::path home_;
};

TEST_F(PersonalFolderTest, FollowsUserDirs) {
  const std::string home = home_.string();
  const struct {
    std::string in, out;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n", home + "/Documentos/"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Meus documentos\"\n", home + "/Meus documentos/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home + "/"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", home + "/"},
      {"XDG_DOCUMENTS_DIR=\"/\"\n", "/"},
  };
  for (const auto& c : cases) {
    WriteDirs(c.in);
    EXPECT_EQ(posix::CreateDocumentsFolder()->PersonalFolder(), c.out) << c.in;
  }
}

TEST_F(PersonalFolderTest, HomeWithoutSettings) {
  EXPECT_EQ(posix::CreateDocumentsFolder()->PersonalFolder(), home_.string() + "/");
}

// Settings that are no plain file of sensible size are passed over at once:
// a FIFO would block the start for good, an endless device eat memory.
TEST_F(PersonalFolderTest, OddSettingsFilesAreNotRead) {
  const std::string dirs = (home_ / ".config/user-dirs.dirs").string();
  ASSERT_EQ(::mkfifo(dirs.c_str(), 0644), 0);
  EXPECT_EQ(Bounded(5000, [] { return posix::CreateDocumentsFolder()->PersonalFolder(); }), home_.string() + "/");
  std::filesystem::remove(dirs);
  std::filesystem::create_symlink("/dev/zero", dirs);
  EXPECT_EQ(Bounded(5000, [] { return posix::CreateDocumentsFolder()->PersonalFolder(); }), home_.string() + "/");
  std::filesystem::remove(dirs);
  WriteDirs("XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n" + std::string(2 << 20, '#'));
  EXPECT_EQ(posix::CreateDocumentsFolder()->PersonalFolder(), home_.string() + "/");
}

TEST_F(PersonalFolderTest, NoHomeGivesEmpty) {
  ::unsetenv("HOME");
  EXPECT_EQ(posix::CreateDocumentsFolder()->PersonalFolder(), "");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(posix::CreateDocumentsFolder()->PersonalFolder(), "");
}

// Mount points write spaces and the like as octal escapes; only file systems
// that hold users' files count; the root is always there and first.
TEST(MountPoints, TableOfTheProcess) {
  const struct {
    const char* name;
    std::string table;
    std::vector<std::string> points;
  } cases[] = {
      {"empty table", "", {"/"}},
      {"pseudo file systems left out",
       "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\ntmpfs /run tmpfs rw 0 0\ncgroup2 /sys/fs/cgroup cgroup2 rw 0 "
       "0\n",
       {"/"}},
      {"disks, media, shares",
       "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/u/PEN vfat rw 0 0\nserver:/x /mnt/nfs nfs4 rw 0 0\n"
       "/dev/sdc1 /data xfs rw 0 0\n",
       {"/", "/data", "/media/u/PEN", "/mnt/nfs"}},
      {"escaped space and tab",
       "/dev/sdb1 /media/u/My\\040Disk ext4 rw 0 0\n/dev/sdb2 /media/a\\011b btrfs rw 0 0\n",
       {"/", "/media/a\tb", "/media/u/My Disk"}},
      {"escaped backslash", "/dev/sdb1 /media/back\\134slash ntfs3 rw 0 0\n", {"/", "/media/back\\slash"}},
      {"a line cut short", "/dev/sdb1\n/dev/sdb2 /x\n", {"/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(posix::UserMountPointsIn(c.table), c.points) << c.name;
  // The process's own table always has the root.
  const auto own = posix::CreateMountPoints()->UserMountPoints();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.front(), "/");
}

// Each null back end says "not available" in its own plain way.
TEST(NullBackEnds, ReportNotAvailable) {
  try {
    null::CreateScreenGrabber()->Grab();
    ADD_FAILURE() << "a null screen gave a picture";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Canvas does not allow drawing");
  }
  null::CreateCaptureSignal()->Signal();
  null::CreateCaptureSignal()->Start();
  auto lock = null::CreateInstanceLock();
  EXPECT_TRUE(lock->Acquire("Vorn"));
  EXPECT_TRUE(null::CreateInstanceLock()->Acquire("Vorn"));
  lock->Release();
  null::CreateDocumentOpener()->Open("Vorn.chm", "/", "help/index.html");
  EXPECT_EQ(null::CreateDocumentsFolder()->PersonalFolder(), "");
  EXPECT_TRUE(null::CreateMountPoints()->UserMountPoints().empty());
  int asked = 0;
  EXPECT_EQ(null::CreateTrayHost()->WaitForHost(60000, [&] { return ++asked > 100; }), TrayWait::TimedOut);
  auto termination = null::CreateTerminationSignals();
  termination->Catch();
  EXPECT_FALSE(termination->Requested());
  auto display = null::CreateDisplay();
  EXPECT_FALSE(display->Available());
  EXPECT_FALSE(display->Lost(0));
  display->EndProcessWhenLost();
}

// A logout or kill reaches the event loop as a call; the watcher belongs to the
// application and goes with it.
TEST(TerminationSignals, RequestReachesTheEventLoopAndTheWatcherGoesWithTheApplication) {
  int argc = 1;
  char name[] = "test_posix";
  char* argv[] = {name, nullptr};
  auto application = std::make_unique<QCoreApplication>(argc, argv);
  auto termination = posix::CreateTerminationSignals();
  termination->Catch();
  int calls = 0;
  termination->Watch([&] {
    ++calls;
    QCoreApplication::exit(0);
  });
  ::kill(::getpid(), SIGTERM);
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(application->exec(), 0);
  EXPECT_TRUE(termination->Requested());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(application->findChildren<QSocketNotifier*>().size(), 1);
  application.reset();
}

// The capture requests' channel over its real socket, in a runtime folder of
// the test's own, against requesters that behave and requesters that do not.
class CaptureChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::permissions(run_.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(run_.Path() / "state");
    ::setenv("XDG_RUNTIME_DIR", run_.Path().c_str(), 1);
    ::setenv("XDG_STATE_HOME", (run_.Path() / "state").c_str(), 1);
  }
  std::string Socket() const { return run_ / "Vorn.socket"; }

  // A connection to the socket as any process of this user may make one,
  // given up on when nobody takes it by deadline.
  os::UniqueFd Connect(std::chrono::steady_clock::time_point deadline) const {
    os::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
    // A local socket's connect waits for room in the listener's queue no
    // longer than the sending bound.
    const auto left = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count());
    const timeval bound = {time_t(left / 1000000), suseconds_t(left % 1000000)};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
  }

  TempDir run_;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point In(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Whether the other end closes the connection by deadline, whatever it sent
// first (into *said).
bool EndedBy(int fd, Clock::time_point deadline, std::string* said = nullptr) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd waiting = {fd, POLLIN, 0};
    if (left <= 0 || ::poll(&waiting, 1, int(left)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return n == 0 || errno == ECONNRESET;
    if (said) said->append(buffer, std::size_t(n));
  }
}

// Writes without a line end until the other end stops it, or timeoutMs pass:
// how much the connection took, or -1 when it was never stopped.
long long Flood(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string chunk(64 * 1024, 'x');
  long long taken = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting = {fd, POLLOUT, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    if (n < 0) return taken;
    taken += n;
  }
  return -1;
}

}  // namespace

// Whatever other requesters do (hundreds that never speak, some that send
// without end, lines too long or of another kind), a request that behaves is
// answered within its bound, and the others are let go, having had little
// of their say read.
TEST_F(CaptureChannelTest, NoRequesterHoldsUpAnother) {
  std::atomic<int> requests{0};
  auto server = posix::CreateCaptureChannel();
  ASSERT_EQ(server->Serve([&](std::shared_ptr<CaptureRequest> request) {
    ++requests;
    if (request->Accepted()) request->Finished(true, "/fotos/00000000.jpg");
  }),
            "");

  // Every one is taken at once: they all are within a few seconds.
  const auto connected = In(10000);
  std::vector<os::UniqueFd> silent;
  for (int i = 0; i < 300; ++i) {
    silent.push_back(Connect(connected));
    ASSERT_TRUE(silent.back()) << "connection " << i << " was not taken: " << std::strerror(errno);
  }
  const struct {
    const char* name;
    std::string sends;
  } odd[] = {
      {"half a request", "capt"},
      {"a request without its line end", "capture"},
      {"another line", "capturar\n"},
      {"a line too long", std::string(100, 'c') + "\n"},
      {"much without a line end", std::string(100000, 'c')},
  };
  std::vector<os::UniqueFd> others;
  for (const auto& o : odd) {
    others.push_back(Connect(connected));
    ASSERT_TRUE(others.back()) << o.name;
    ::send(others.back().Get(), o.sends.data(), o.sends.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  std::vector<std::future<long long>> floods;
  for (int i = 0; i < 4; ++i) {
    auto fd = std::make_shared<os::UniqueFd>(Connect(connected));
    ASSERT_TRUE(*fd);
    floods.push_back(std::async(std::launch::async, [fd] { return Flood(fd->Get(), 10000); }));
  }

  const auto answer = Bounded(20000, [] { return posix::CreateCaptureChannel()->Ask(Asked::Capture, 5000, 10000); });
  ASSERT_TRUE(answer.has_value()) << "the request hung";
  EXPECT_EQ(int(answer->kind), int(CaptureAnswer::Kind::Written)) << answer->text;
  EXPECT_EQ(answer->text, "/fotos/00000000.jpg");

  for (std::size_t i = 0; i < floods.size(); ++i) {
    const long long taken = floods[i].get();
    EXPECT_GE(taken, 0) << "flood " << i << " was never stopped";
    // What the socket's buffers hold, not what a reader kept.
    EXPECT_LT(taken, 1 << 20) << "flood " << i;
  }
  // Each is let go by its own deadline, a second after it came.
  const auto letGo = In(5000);
  for (std::size_t i = 0; i < others.size(); ++i) {
    std::string said;
    EXPECT_TRUE(EndedBy(others[i].Get(), letGo, &said)) << odd[i].name;
    EXPECT_EQ(said, "") << odd[i].name;
  }
  int ended = 0;
  for (const auto& fd : silent) ended += EndedBy(fd.Get(), letGo);
  EXPECT_EQ(ended, int(silent.size())) << "connections that never spoke are kept";
  EXPECT_EQ(requests, 1);
}

// A request taken knows whether its requester still waits for the outcome:
// it does while connected, also once it has only shut its sending side; not
// once its end has closed (it gave up, or was killed: the system closes it).
TEST_F(CaptureChannelTest, ARequestKnowsWhetherItsRequesterStillWaits) {
  std::mutex mutex;
  std::vector<std::shared_ptr<CaptureRequest>> taken;
  auto server = posix::CreateCaptureChannel();
  const auto take = [&](std::shared_ptr<CaptureRequest> request) {
    request->Accepted();
    const std::lock_guard lock(mutex);
    taken.push_back(std::move(request));
  };
  ASSERT_EQ(server->Serve(take), "");
  const struct {
    const char* name;
    int shut;  // -1: left as it is; SHUT_WR: its sending side shut; SHUT_RDWR: closed
    bool waiting;
  } cases[] = {
      {"connected", -1, true},
      {"its sending side shut", SHUT_WR, true},
      {"closed", SHUT_RDWR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::UniqueFd requester = Connect(In(10000));
    ASSERT_TRUE(requester);
    ASSERT_EQ(::send(requester.Get(), "capture\n", 8, MSG_NOSIGNAL), 8);
    std::string said;
    // Taken: the answer "accepted" comes before anything is asked of the request.
    char buffer[16];
    const timeval bound = {10, 0};
    ::setsockopt(requester.Get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    while (said.size() < 9) {
      const ssize_t n = ::recv(requester.Get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      said.append(buffer, std::size_t(n));
    }
    ASSERT_EQ(said, "accepted\n");
    std::shared_ptr<CaptureRequest> request;
    const auto handedOn = [&] {
      const std::lock_guard lock(mutex);
      if (!taken.empty()) request = taken.back(), taken.clear();
      return bool(request);
    };
    ASSERT_TRUE(WaitUntil(5000, handedOn));
    EXPECT_TRUE(request->Waiting());
    if (c.shut == SHUT_RDWR) requester.Reset();
    if (c.shut == SHUT_WR) ::shutdown(requester.Get(), SHUT_WR);
    EXPECT_EQ(request->Waiting(), c.waiting);
    // Finished, a request waits for nobody.
    request->Finished(true, "/fotos/00000000.jpg");
    EXPECT_FALSE(request->Waiting());
  }
}

// The requester reads no more than an answer may hold.
TEST_F(CaptureChannelTest, TheRequesterReadsNoAnswerPastItsSize) {
  const struct {
    const char* name;
    std::size_t pathSize;
    CaptureAnswer::Kind kind;
  } cases[] = {
      {"a long path", 4096, CaptureAnswer::Kind::Written},
      {"a path too long to be one", std::size_t(4) << 20, CaptureAnswer::Kind::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Someone of this user listening in Vorn's place.
    os::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
    std::filesystem::remove(Socket());
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    const std::string path = "/" + std::string(c.pathSize - 1, 'p');
    std::thread answerer([&] {
      os::UniqueFd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      char request[8];
      if (::recv(fd.Get(), request, sizeof request, MSG_WAITALL) != 8) return;
      const std::string answer = "accepted\nwritten " + path;
      // Sent until it is all gone or the requester leaves.
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd.Get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
      }
    });
    const auto answer = Bounded(20000, [] { return posix::CreateCaptureChannel()->Ask(Asked::Capture, 5000, 30000); });
    EXPECT_TRUE(answer.has_value()) << "the requester read on";
    if (answer) {
      EXPECT_EQ(int(answer->kind), int(c.kind)) << answer->text.substr(0, 200);
      if (c.kind == CaptureAnswer::Kind::Written) {
        EXPECT_EQ(answer->text, path);
      }
    }
    answerer.join();
  }
}

// Work run detached: in a session of its own, with nothing of the process it
// came from open (its standard output on /dev/null), after the call has
// returned; never from a process that runs other threads.
TEST(Detached, WorkRunsInASessionOfItsOwnAndNeverBesideOtherThreads) {
  TempDir dir;
  const std::string report = dir / "report";
  const pid_t child = ::fork();
  if (child == 0) {
    // One thread here, whatever the test process runs; and a descriptor of its own.
    const int held = ::open(report.substr(0, report.rfind('/')).c_str(), O_RDONLY);
    const bool started = posix::RunDetached([report, held] {
      char out[256] = {};
      [[maybe_unused]] const ssize_t n = ::readlink("/proc/self/fd/1", out, sizeof out - 1);
      const bool more = std::filesystem::exists("/proc/self/fd/" + std::to_string(held));
      std::ofstream(report + ".tmp") << ::getsid(0) << " " << ::getpid() << " " << out << " " << more;
      std::filesystem::rename(report + ".tmp", report);
    });
    ::_exit(started ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(WaitUntil(10000, [&] { return std::filesystem::exists(report); }));
  std::ifstream in(report);
  pid_t session = 0, worker = 0;
  std::string out;
  bool more = true;
  in >> session >> worker >> out >> more;
  EXPECT_NE(session, ::getsid(0));
  EXPECT_NE(session, worker) << "a session leader could take a terminal";
  EXPECT_EQ(out, "/dev/null");
  EXPECT_FALSE(more) << "a descriptor of the process it came from stayed open";

  std::promise<void> end;
  std::thread other([ended = end.get_future()]() mutable { ended.wait(); });
  bool ran = false;
  EXPECT_FALSE(posix::RunDetached([&] { ran = true; }));
  end.set_value();
  other.join();
  EXPECT_FALSE(ran);
}
