// The real program in a headless KDE Plasma session (KWin and plasmashell's
// panel): its icon registers with the panel, which activates it once a click,
// so two activations are a double click; registered with register-desktop, it
// captures through KWin's screenshot service (no portal in the session), of
// the screen KDE puts first, turned as the user sees it; without the
// registration KWin refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

#include "DesktopRun.h"
#include "KdeSession.h"

namespace fs = std::filesystem;

// Two outputs; the second, turned a quarter, is made primary in KDE's display
// settings: the capture is of that one, upright as the user sees it. The
// session has no portal: the pictures can only come from KWin.
TEST(Kde, KWinCapturesTheScreenKdePutsFirst) {
  KdeSession session({.outputs = 2, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  DesktopRun k(session, true);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";
  ASSERT_NE(k.registration.find("in the menu"), std::string::npos) << k.registration;

  k.Activate(2);  // a double click: one activation a click
  DecodedJpeg picture = k.Capture(0);
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  session.ScreenSettings({"output.Virtual-1.rotation.left", "output.Virtual-1.priority.1"});
  ASSERT_TRUE(WaitUntil(20000, [&] {
    return session.ScreenSettings({"-o"}).find("Virtual-1 enabled connected priority 1") != std::string::npos;
  })) << session.ScreenSettings({"-o"});
  k.Activate(2);  // a double click: one activation a click
  picture = k.Capture(1);
  EXPECT_EQ(picture.width, 1080);
  EXPECT_EQ(picture.height, 1920);

  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
}

// Without the menu entry KWin refuses the program, which then asks the desktop
// portal; this session has none: no picture, an error said, and the program
// goes on.
TEST(Kde, UnregisteredCopiesAreRefusedByKWin) {
  KdeSession session({.outputs = 1, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  DesktopRun k(session);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";

  k.Activate(2);  // a double click: one activation a click
  EXPECT_EQ(k.Capture(0).width, 0);
  EXPECT_TRUE(fs::is_empty(k.out));
  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
}
