// Captures with the real program: tray double click and the menu's "&Capturar".
#include <filesystem>
#include <thread>

#include "JpegFile.h"
#include "VirtualDesktop.h"
#include "VornRun.h"

namespace {

void OpenMenu(const std::string& icon, pid_t pid) {
  Xdotool({"mousemove", "--window", icon, "5", "5", "click", "3"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return VisibleWindows(pid).size() == 2; }));
}

}  // namespace

TEST(Capture, DoubleClickAndMenuWriteNumberedFilesAndErrorsAreShown) {
  VirtualDesktop desktop(true, 1024, 768);
  VornRun run;
  auto vorn = run.Start();
  const std::string icon = WaitForTrayIcon(vorn->Pid());
  ASSERT_FALSE(icon.empty());
  const std::string home = run.Home() + "/";  // the documents folder when none is configured

  DoubleClick(icon);
  const auto first = WaitForCapture(home + "00000000.jpg");
  EXPECT_EQ(first.width, 1024);
  EXPECT_EQ(first.height, 768);

  OpenMenu(icon, vorn->Pid());
  Xdotool({"key", "c"});  // "&Capturar"
  const auto second = WaitForCapture(home + "00000001.jpg");
  ASSERT_EQ(second.width, 1024);
  // The black desktop below the tray panel: the menu that was there is not in the picture.
  int lit = 0;
  for (int y = 40; y < second.height; ++y)
    for (int x = 0; x < second.width; ++x)
      lit += second.At(x, y)[0] > 40 || second.At(x, y)[1] > 40 || second.At(x, y)[2] > 40;
  EXPECT_EQ(lit, 0);

  // The folder goes away: the capture reports it in a box and the program carries on.
  std::filesystem::rename(run.Home(), run.Home() + ".away");
  DoubleClick(icon);
  std::string box;
  ASSERT_TRUE(WaitUntil(10000, [&] {
    for (const auto& w : VisibleWindows(vorn->Pid()))
      if (w != icon) box = w;
    return !box.empty();
  }));
  EXPECT_EQ(WindowName(box), "Vorn");
  Xdotool({"windowfocus", "--sync", box});
  Xdotool({"key", "Return"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return VisibleWindows(vorn->Pid()).size() == 1; }));

  std::filesystem::create_directory(run.Home());
  DoubleClick(icon);
  // The failed capture left number 2 free: the next takes it.
  EXPECT_EQ(WaitForCapture(home + "00000002.jpg").width, 1024);
  EXPECT_FALSE(std::filesystem::exists(home + "00000003.jpg"));
  EXPECT_TRUE(vorn->Running());
}

// Every double click captures, however soon after the previous one; a double
// click of the middle button does not.
TEST(Capture, DoubleClicksInQuickSuccessionAndTheMiddleButton) {
  VirtualDesktop desktop(true, 640, 480);
  VornRun run;
  auto vorn = run.Start();
  const std::string icon = WaitForTrayIcon(vorn->Pid());
  ASSERT_FALSE(icon.empty());
  Xdotool({"mousemove", "--window", icon, "5", "5"});
  Xdotool({"click", "--repeat", "2", "--delay", "150", "2"});
  // The menu comes after the clicks before it have been handled.
  OpenMenu(icon, vorn->Pid());
  EXPECT_EQ(Captures(run.Home()), 0);
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return VisibleWindows(vorn->Pid()).size() == 1; }));

  constexpr int kDoubleClicks = 12;
  for (int i = 0; i < kDoubleClicks; ++i) {
    Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
  }
  EXPECT_TRUE(WaitUntil(10000, [&] { return Captures(run.Home()) == kDoubleClicks; }));
  OpenMenu(icon, vorn->Pid());
  EXPECT_EQ(Captures(run.Home()), kDoubleClicks);
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(5000), 0);
}
