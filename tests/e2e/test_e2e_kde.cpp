// The real program in a headless KDE Plasma session (KWin and plasmashell's
// panel): its icon registers with the panel, which activates it once a click,
// so two activations are a double click; registered with register-desktop, it
// captures through KWin's screenshot service (no portal in the session), of
// the screen KDE puts first, turned as the user sees it; without the
// registration KWin refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <memory>

#include "DesktopRun.h"
#include "KdeSession.h"

namespace fs = std::filesystem;

// Two outputs; the second, turned a quarter, is made primary in KDE's display
// settings: the capture is of that one, upright as the user sees it. The
// session has no portal: the pictures can only come from KWin. Registered
// before the login, as KDE reads menu entries then (one written during the
// session may not be known yet to KWin at the first capture).
TEST(Kde, KWinCapturesTheScreenKdePutsFirst) {
  std::unique_ptr<DesktopRun> registered;
  KdeSession session({.outputs = 2, .portal = false, .beforeStart = [&](const DesktopSession& s) {
                        registered = std::make_unique<DesktopRun>(s, true, false);
                      }});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  DesktopRun& k = *registered;
  k.Start();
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
// portal; this session has none: no picture, an error said (read here through
// `vorn --capture`, which gets the error the box shows), and the program goes on.
TEST(Kde, UnregisteredCopiesAreRefusedByKWin) {
  KdeSession session({.outputs = 1, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  DesktopRun k(session);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";

  auto capture = k.StartCapture();
  EXPECT_EQ(capture.process->Wait(30000), 1);
  EXPECT_EQ(capture.Out(), "");
  EXPECT_EQ(capture.Err(), "Vorn: Canvas does not allow drawing\n");
  EXPECT_TRUE(fs::is_empty(k.out));
  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
}

// Registered before the login: KDE's shortcut settings offer the menu entry's
// action Capturar; and `vorn --capture` goes through the running copy (KWin's
// service), after the tray's captures, ten at once included.
TEST(Kde, CapturarIsOfferedForAKeyAndTheCommandCapturesThroughTheRunningCopy) {
  std::unique_ptr<DesktopRun> k;
  KdeSession session({.outputs = 1, .portal = false, .beforeStart = [&](const DesktopSession& s) {
                        k = std::make_unique<DesktopRun>(s, true, false);
                      }});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  ASSERT_NE(k->registration.find("in the menu"), std::string::npos) << k->registration;
  // The folder's own menu entry (never the package's org.vorn.vorn.desktop),
  // which kglobalaccel names by its file name with every other character as _.
  const std::string entry = fs::path(k->registration.substr(0, k->registration.rfind(")."))).filename();
  ASSERT_TRUE(entry.starts_with("org.vorn.vorn.folder-") && entry.ends_with(".desktop")) << k->registration;
  std::string component = "/component/" + entry;
  const auto notAlphanumeric = [](char c) { return !std::isalnum(c); };
  std::replace_if(component.begin() + 11, component.end(), notAlphanumeric, '_');
  const std::string components =
      session.Call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.allComponents");
  ASSERT_NE(components.find(component), std::string::npos) << component << " not in " << components;
  const std::string actions =
      session.Call("org.kde.kglobalaccel", component, "org.kde.kglobalaccel.Component.shortcutNames");
  EXPECT_NE(actions.find("'Capturar'"), std::string::npos) << actions;

  k->Start();
  ASSERT_FALSE(k->item.empty()) << "no tray icon";
  k->Activate(2);
  ASSERT_EQ(k->Capture(0).width, 1920);
  auto one = k->StartCapture();
  EXPECT_EQ(one.process->Wait(20000), 0) << one.Err();
  EXPECT_EQ(one.Out(), k->out + "/00000001.jpg\n");
  EXPECT_EQ(ExpectWrittenAtOnce([&] { return k->StartCapture(); }, 10, 1920, 1080), NumberedFiles(k->out + "/", 2, 10));
  k->EndsWithExitCodeZero();
}
