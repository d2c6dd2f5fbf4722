// Started before any tray host: the program waits for one, up to 30 seconds.
#include <csignal>
#include <thread>
#include "VirtualDesktop.h"

#include "VornRun.h"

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
// before, and its OK ends the program.
TEST(TrayWait, NoHostShowsTheErrorAndEnds) {
  VirtualDesktop desktop(false);
  VornRun run;
  const auto start = std::chrono::steady_clock::now();
  auto command = run.StartCommand({}, {"LD_PRELOAD=" VORN_FAKETIME, "FAKETIME=+0 x10"});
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
