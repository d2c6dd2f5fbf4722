// The real program meets a hostile environment: the display going away,
// termination requests during start-up, an options file that is a FIFO, a
// terminal that should hear nothing of the toolkit. Every end is exit code 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <csignal>
#include <fstream>
#include <thread>

#include "VirtualDesktop.h"
#include "VornRun.h"

namespace {

// Whether sig is in one of the process's signal masks (SigBlk: held back,
// SigCgt: it has a handler of its own).
bool InMask(pid_t pid, const std::string& mask, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(mask + ":", 0) == 0)
      return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// Watches closely for the moment the process first has sig in that mask.
bool WaitUntilInMask(pid_t pid, const std::string& mask, int sig) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!InMask(pid, mask, sig))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

// A copy caught while it holds sig back, that is while the program is being
// loaded. That takes a few milliseconds, and a busy machine may run a copy
// past it before it is seen: such a copy (it has its handler by then) is ended
// and another started. Null when none was caught.
std::unique_ptr<Process> StartLoading(VornRun& run, int sig, int errorFd) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto vorn = run.Start({}, {}, {{errorFd, 2}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !InMask(vorn->Pid(), "SigCgt", sig))
      if (InMask(vorn->Pid(), "SigBlk", sig)) return vorn;
    vorn->Signal(sig);
    EXPECT_EQ(vorn->Wait(10000), 0) << "a copy past its loading, ended by signal " << sig;
  }
  return nullptr;
}

// A file to hand the program as its standard error.
struct ErrorFile {
  explicit ErrorFile(const std::string& path)
      : path(path), fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  ~ErrorFile() { ::close(fd); }
  std::string Text() const { return ReadFile(path); }
  std::string path;
  int fd;
};

// Every end says at most one line, the program's own.
bool AtMostOneLine(const std::string& text) {
  if (text.empty()) return true;
  return text.back() == '\n' && text.find('\n') == text.size() - 1 && text.rfind("Vorn: ", 0) == 0;
}

}  // namespace

TEST(Endings, DisplayGoingAwayEndsWithExitCodeZeroAndReleasesTheLock) {
  VornRun run;
  ErrorFile errors(run.Dir() / "stderr.txt");
  auto desktop = std::make_unique<VirtualDesktop>(true);
  auto vorn = run.Start({}, {}, {{errors.fd, 2}});
  ASSERT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
  desktop.reset();  // the X server and the panel are killed
  EXPECT_EQ(vorn->Wait(10000), 0);
  EXPECT_EQ(errors.Text(), "Vorn: the connection to the display was lost.\n");

  desktop = std::make_unique<VirtualDesktop>(true);
  auto next = run.Start();
  EXPECT_FALSE(WaitForTrayIcon(next->Pid()).empty()) << "the lock was not released";
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(5000), 0);
}

// The display going away while the program starts: before it connects, while
// the toolkit sets up its platform, while it waits for the tray. Every run ends
// with exit code 0 and one line saying why, never by a signal. The display's
// number stays held once its server is gone: a start that connects only then
// must meet no display, not another server of the machine that took the
// number. Where one took it in the moment between, that start is made again.
TEST(Endings, DisplayGoingAwayDuringStartUp) {
  VornRun run;
  for (int delayMs : {0, 10, 20, 30, 40, 50, 60, 80}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("display killed " + std::to_string(delayMs) + " ms after the start");
      const std::string path = run.Dir() / ("stderr-" + std::to_string(delayMs) + "-" + std::to_string(round) + ".txt");
      std::unique_ptr<VirtualDesktop> desktop;
      std::unique_ptr<ErrorFile> errors;
      std::unique_ptr<Process> vorn;
      for (int attempt = 0; attempt < 5 && !vorn; ++attempt) {
        desktop = std::make_unique<VirtualDesktop>(round == 0);
        errors = std::make_unique<ErrorFile>(path);
        vorn = run.Start({}, {}, {{errors->fd, 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (desktop->EndHoldingTheNumber()) break;
        vorn->Signal(SIGKILL);
        vorn->Wait(10000);
        vorn.reset();
      }
      ASSERT_TRUE(vorn) << "other servers took the display's number every time";
      EXPECT_EQ(vorn->Wait(20000), 0);
      const std::string text = errors->Text();
      EXPECT_TRUE(text == "Vorn: the connection to the display was lost.\n" ||
                  text == "Vorn: no display to run on (DISPLAY is not set or cannot be opened).\n")
          << text;
    }
  }
}

// A request to end that comes while the program starts: while the toolkit is
// still being loaded (the first moment the executable holds requests back),
// and later up to its tray icon. Exit code 0 and nothing left running.
TEST(Endings, TerminationDuringStartUp) {
  VirtualDesktop desktop(true);
  VornRun run;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    {
      ErrorFile errors(run.Dir() / "stderr-loading.txt");
      auto loading = StartLoading(run, sig, errors.fd);
      ASSERT_TRUE(loading) << "requests are not held back while loading";
      loading->Signal(sig);
      EXPECT_EQ(loading->Wait(10000), 0) << "signal " << sig << " while loading";
      EXPECT_TRUE(AtMostOneLine(errors.Text())) << errors.Text();
    }
    for (int delayMs : {0, 20, 60}) {
      ErrorFile errors(run.Dir() / "stderr.txt");
      auto vorn = run.Start({}, {}, {{errors.fd, 2}});
      ASSERT_TRUE(WaitUntilInMask(vorn->Pid(), "SigCgt", sig));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      vorn->Signal(sig);
      EXPECT_EQ(vorn->Wait(10000), 0) << "signal " << sig << " after " << delayMs << " ms";
      EXPECT_TRUE(AtMostOneLine(errors.Text())) << "signal " << sig << " after " << delayMs << " ms: " << errors.Text();
    }
  }
  // Past its start, with its icon in the tray: an end by each signal says
  // nothing. A tray host of its own: the one above has seen many copies ended
  // while their icons came.
  desktop.StopTray();
  desktop.StartTray();
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    ErrorFile errors(run.Dir() / "stderr-docked.txt");
    auto last = run.Start({}, {}, {{errors.fd, 2}});
    EXPECT_FALSE(WaitForTrayIcon(last->Pid()).empty());
    last->Signal(sig);
    EXPECT_EQ(last->Wait(5000), 0);
    EXPECT_EQ(errors.Text(), "") << "signal " << sig;
  }
}

// Started as root without a runtime folder, with a FIFO where its options file
// belongs: it neither blocks nor reads it, and one line says so.
TEST(Endings, FifoOptionsFileAndNoRuntimeFolder) {
  VirtualDesktop desktop(true);
  VornRun run;
  ASSERT_EQ(::mkfifo((run.Dir() / "app/Vorn.ini").c_str(), 0644), 0);
  ::mkdir((run.Dir() / "tmp").c_str(), 0700);
  ErrorFile errors(run.Dir() / "stderr.txt");
  auto vorn = run.Start({}, {"XDG_RUNTIME_DIR", "TMPDIR=" + run.Dir() / "tmp"}, {{errors.fd, 2}});
  EXPECT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(5000), 0);
  EXPECT_EQ(errors.Text(), "Vorn: " + run.Dir() / "app/Vorn.ini" +
                               " is not read: it is not a plain file; the default options are used.\n");
}

// A start that ends for any reason but another running copy says why in one
// line; an options file others could have written is not obeyed, and one line
// says so. Exit code 0 either way.
TEST(Endings, StartUpProblemsAreSaidInOneLine) {
  VirtualDesktop desktop(true);
  VornRun run;
  {
    ErrorFile errors(run.Dir() / "nowhere.txt");
    auto vorn = run.Start({}, {"XDG_RUNTIME_DIR", "HOME", "XDG_STATE_HOME"}, {{errors.fd, 2}});
    EXPECT_EQ(vorn->Wait(10000), 0);
    EXPECT_EQ(errors.Text(),
              "Vorn: cannot start: neither XDG_RUNTIME_DIR nor HOME names a private folder for the instance lock.\n");
  }
  WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=/srv/their/\nQualidade=90\n");
  ::chmod((run.Dir() / "app/Vorn.ini").c_str(), 0666);
  ErrorFile errors(run.Dir() / "open.txt");
  auto vorn = run.Start({}, {}, {{errors.fd, 2}});
  EXPECT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(5000), 0);
  EXPECT_EQ(errors.Text(), "Vorn: " + run.Dir() / "app/Vorn.ini" +
                               " is not read: other users may write to it; the default options are used.\n");
}
