// Started before any tray host: the program waits for one, up to 30 seconds.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include "VirtualDesktop.h"

#include "VornRun.h"

namespace {

// A session bus with the accessibility bus and its registry, for this
// process's children: what a screen reader reads of a window, read here
// through at-spi's own client library.
class AccessibilityBus {
public:
  AccessibilityBus() {
    const std::string bus = "unix:path=" + dir_ / "bus";
    session_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
    if (!WaitUntil(5000, [&] { return std::filesystem::exists(dir_ / "bus"); })) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    launcher_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"});
    std::string address;
    WaitUntil(10000, [&] {
      // ('unix:path=...,guid=...',)
      const std::string reply = RunOutput({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
      const std::size_t from = reply.find('\''), to = reply.rfind('\'');
      if (from != std::string::npos && to > from + 1) address = reply.substr(from + 1, to - from - 1);
      return !address.empty();
    });
    if (address.empty()) return;
    ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    registry_ =
        std::make_unique<Process>(std::vector<std::string>{"/usr/libexec/at-spi2-registryd", "--use-gnome-session=0"});
    ready_ = true;
  }
  ~AccessibilityBus() {
    registry_.reset();
    launcher_.reset();
    session_.reset();
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool Ready() const { return ready_; }
  // Each object of pid's windows as "role<TAB>name", one a line.
  static std::string Texts(pid_t pid) {
    return RunOutput({"/usr/bin/python3", VORN_ACCESSIBLE_TEXTS, std::to_string(pid)});
  }

private:
  TempDir dir_;
  std::unique_ptr<Process> session_, launcher_, registry_;
  bool ready_ = false;
};

}  // namespace

TEST(TrayWait, DocksWhenAHostAppearsLater) {
  VirtualDesktop desktop(false);
  VornRun run;
  auto vorn = run.Start();
  ASSERT_TRUE(WaitsForATray());
  EXPECT_TRUE(vorn->Running());
  EXPECT_TRUE(VisibleWindows(vorn->Pid()).empty());
  desktop.StartTray();
  EXPECT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
}

// The whole wait, on a clock that runs ten times faster for the program (its
// timers and polls alike): the box comes after 30 s of the program's time, not
// before, says why as a screen reader reads it, and its OK ends the program.
TEST(TrayWait, NoHostShowsTheErrorAndEnds) {
  VirtualDesktop desktop(false);
  AccessibilityBus accessibility;
  ASSERT_TRUE(accessibility.Ready());
  VornRun run;
  const auto start = std::chrono::steady_clock::now();
  auto command = run.StartCommand(
      {}, {"LD_PRELOAD=" VORN_FAKETIME, "FAKETIME=+0 x10", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "AT_SPI_BUS_ADDRESS"});
  auto& vorn = command.process;
  std::string box;
  ASSERT_TRUE(WaitUntil(20000, [&] {
    const auto windows = VisibleWindows(vorn->Pid());
    if (!windows.empty()) box = windows[0];
    return !box.empty();
  })) << "no box after the wait";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900))
      << "the box came before the wait was over";
  EXPECT_EQ(WindowName(box), "Vorn");
  // The box's text: Qt's message box hands it to the accessibility bus as its label.
  std::string texts;
  EXPECT_TRUE(WaitUntil(10000, [&] {
    texts = AccessibilityBus::Texts(vorn->Pid());
    return texts.find("\nlabel\tCannot create shell notification icon.\n") != std::string::npos;
  })) << texts;
  Xdotool({"windowfocus", "--sync", box});
  Xdotool({"key", "Return"});
  EXPECT_EQ(vorn->Wait(5000), 0);
  EXPECT_EQ(command.Err(), "");
}

TEST(TrayWait, TerminationDuringTheWaitEndsQuietly) {
  VirtualDesktop desktop(false);
  VornRun run;
  auto command = run.StartCommand({});
  ASSERT_TRUE(WaitsForATray());
  command.process->Signal(SIGTERM);
  EXPECT_EQ(command.process->Wait(5000), 0);
  EXPECT_EQ(command.Err(), "");
}
