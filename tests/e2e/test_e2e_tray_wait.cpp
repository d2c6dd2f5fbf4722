// Started before any tray host: the program waits for one, up to 30 seconds.
#include <csignal>
#include <thread>
#include "VirtualDesktop.h"

#include "VornRun.h"

// Starts the program on a desktop without a tray host and ends its wait three ways: a late host,
// the wait running out, or SIGTERM.
TEST(TrayWait, DocksWhenAHostAppearsLater) {
  VirtualDesktop desktop(false);
  VornRun run;
  auto vorn = run.Start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(vorn->Running());
  EXPECT_TRUE(VisibleWindows(vorn->Pid()).empty());
  desktop.StartTray();
  EXPECT_FALSE(WaitForTrayIcon(vorn->Pid()).empty());
}

TEST(TrayWait, NoHostShowsTheErrorAndEnds) {
  VirtualDesktop desktop(false);
  VornRun run;
  auto vorn = run.Start();
  std::string box;
  // The limit exceeds the program's own 30-second wait, leaving 15 seconds for the box to appear.
  ASSERT_TRUE(WaitUntil(45000, [&] {
    const auto windows = VisibleWindows(vorn->Pid());
    if (!windows.empty()) box = windows[0];
    return !box.empty();
  }));
  EXPECT_EQ(WindowName(box), "Vorn");
  // Return reaches only the focused window, so focus comes first.
  Xdotool({"windowfocus", "--sync", box});
  Xdotool({"key", "Return"});
  EXPECT_EQ(vorn->Wait(5000), 0);
}

TEST(TrayWait, TerminationDuringTheWaitEndsQuietly) {
  VirtualDesktop desktop(false);
  VornRun run;
  auto vorn = run.Start();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  vorn->Signal(SIGTERM);
  // Five seconds is well short of the full wait, so running out cannot explain this exit.
  EXPECT_EQ(vorn->Wait(5000), 0);
}
