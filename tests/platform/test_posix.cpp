// The POSIX and freedesktop back ends on their own, and the null back end of
// every service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "Bounded.h"
#include "Process.h"
#include "TempDir.h"
#include "core/Exception.h"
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
