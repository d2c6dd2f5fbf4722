// The real program on a virtual desktop with a real tray host.
#include <csignal>
#include <filesystem>

#include "VirtualDesktop.h"
#include "VornRun.h"

class ShellTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { desktop = new VirtualDesktop(true); }
  static void TearDownTestSuite() { delete desktop; }
  static inline VirtualDesktop* desktop = nullptr;
  VornRun run;
};

namespace {

// The X server takes the windows away once it sees the connection closed.
bool NoVornWindow() { return RunOutput({"xdotool", "search", "--class", "Vorn"}).empty(); }

}  // namespace

TEST_F(ShellTest, OneInstanceShowingOnlyItsTrayIconUntilSair) {
  const auto started = std::chrono::steady_clock::now();
  // Words that are not options change nothing.
  auto command = run.StartCommand({"offscreen"});
  auto& vorn = command.process;
  const std::string icon = WaitForTrayIcon(vorn->Pid());
  ASSERT_FALSE(icon.empty());
  std::cout << "startup to tray icon: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";

  // A second start, with or without words, ends at once with exit code 0.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"config", "x"}}) {
    auto second = run.Start(args);
    EXPECT_EQ(second->Wait(1000), 0);
  }
  EXPECT_TRUE(vorn->Running());
  EXPECT_EQ(VisibleWindows(vorn->Pid()), std::vector<std::string>{icon});

  // Right click opens the menu; its accelerator r chooses "Sai&r".
  Xdotool({"mousemove", "--window", icon, "5", "5", "click", "3"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return VisibleWindows(vorn->Pid()).size() == 2; }));
  Xdotool({"key", "r"});
  EXPECT_EQ(vorn->Wait(5000), 0);
  EXPECT_EQ(command.Err(), "") << "Sair says nothing";
  // The X server takes the windows away once it sees the connection closed.
  EXPECT_TRUE(WaitUntil(5000, NoVornWindow)) << "the icon is gone";

  // Now a new start succeeds.
  auto again = run.Start();
  EXPECT_FALSE(WaitForTrayIcon(again->Pid()).empty());
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(5000), 0);
}

TEST_F(ShellTest, TerminationSignalsEndInOrderAndKillReleasesTheLock) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    auto vorn = run.Start();
    ASSERT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
    vorn->Signal(sig);
    EXPECT_EQ(vorn->Wait(5000), 0) << "signal " << sig;
    EXPECT_TRUE(WaitUntil(5000, NoVornWindow)) << "signal " << sig << ": a window stayed";
  }
  auto killed = run.Start();
  ASSERT_FALSE(WaitForTrayIcon(killed->Pid()).empty());
  killed->Signal(SIGKILL);
  killed->Wait(5000);
  auto next = run.Start();
  EXPECT_FALSE(WaitForTrayIcon(next->Pid()).empty());
}

TEST_F(ShellTest, NoDisplayEndsWithExitCodeZero) {
  const std::string display = std::getenv("DISPLAY");
  ::setenv("DISPLAY", UnreachableDisplay().c_str(), 1);
  auto vorn = run.Start();
  EXPECT_EQ(vorn->Wait(5000), 0);
  ::setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(ShellTest, ConfigurationWindowAndHelpFromTheMenu) {
  auto vorn = run.Start();
  const std::string icon = WaitForTrayIcon(vorn->Pid());
  ASSERT_FALSE(icon.empty());
  Xdotool({"mousemove", "--window", icon, "5", "5", "click", "3"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return VisibleWindows(vorn->Pid()).size() == 2; }));
  Xdotool({"key", "g"});  // "Confi&gurar"
  std::string window;
  ASSERT_TRUE(WaitUntil(5000, [&] {
    for (const auto& w : VisibleWindows(vorn->Pid()))
      if (WindowName(w) == "Vorn 5.0") window = w;
    return !window.empty();
  }));
  // F1 in the window asks the desktop to open the help beside the executable.
  const std::string before = run.Opened();
  Xdotool({"windowfocus", "--sync", window});
  Xdotool({"key", "F1"});
  EXPECT_TRUE(WaitUntil(5000, [&] { return run.Opened().size() > before.size(); }));
  // The viewer runs in the executable's folder and gets the help file's path.
  EXPECT_EQ(run.Opened().substr(before.size()), run.Dir() / "app" + " " + run.Dir() / "app/Vorn.chm\n");

  // A desktop with no viewer for compiled help gets the same pages in its
  // browser, not the compiled file (which a browser would take and only offer
  // to save).
  run.WithoutChmViewer();
  const std::string second = run.Opened();
  Xdotool({"key", "F1"});
  EXPECT_TRUE(WaitUntil(5000, [&] { return run.Opened().find("help/index.html") != std::string::npos; }));
  EXPECT_EQ(run.Opened().substr(second.size()), run.Dir() / "app" + " " + run.Dir() / "app/help/index.html\n");
  EXPECT_TRUE(std::filesystem::exists(run.Dir() / "app/help/index.html"));

  // Nothing on the desktop opens either: a box says so.
  run.WithNothingThatOpens();
  Xdotool({"key", "F1"});
  std::string box;
  ASSERT_TRUE(WaitUntil(10000, [&] {
    for (const auto& w : VisibleWindows(vorn->Pid()))
      if (w != window && WindowName(w) == "Vorn") box = w;
    return !box.empty();
  })) << "F1 with nothing to show the help said nothing";
  // The end comes in order also while the box waits for its OK.
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(5000), 0);
}
