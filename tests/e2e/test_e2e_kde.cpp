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

#include "JpegFile.h"
#include "KdeSession.h"
#include "VornRun.h"

namespace fs = std::filesystem;

namespace {

// The program from the run's own layout, as the session's user, with its
// pictures going to out/; item is its tray icon's bus name once registered.
struct KdeRun {
  KdeRun(const KdeSession& session, bool registered) {
    for (const auto& dir : {run.Dir().Path(), run.Dir().Path() / "app", run.Dir().Path() / "home"})
      fs::permissions(dir, fs::perms::all);
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "/\nQualidade=90\n");
    fs::permissions(run.Dir() / "app/Vorn.ini", fs::perms(0644));
    // The menu entry, as the user's own install writes it.
    if (registered) registration = RunOutput(session.AsSessionUser({run.Dir() / "app/register-desktop"}));
    const auto before = session.TrayItems();
    vorn = std::make_unique<Process>(
        session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run.Home(), run.App()}));
    WaitUntil(20000, [&] {
      for (const auto& name : session.TrayItems())
        if (std::find(before.begin(), before.end(), name) == before.end()) item = name;
      return !item.empty();
    });
  }
  // What the panel sends for a double click: one Activate a click.
  void DoubleClick(const KdeSession& session) const {
    for (int click = 0; click < 2; ++click)
      session.Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  }
  DecodedJpeg Capture(int index) const {
    const std::string file = out + "/0000000" + std::to_string(index) + ".jpg";
    WaitUntil(20000, [&] { return DecodeJpeg(ReadFile(file)).width > 0; });
    return DecodeJpeg(ReadFile(file));
  }

  VornRun run;
  std::string out = run.Dir() / "out";
  std::string registration;
  std::unique_ptr<Process> vorn;
  std::string item;
};

}  // namespace

// Two outputs; the second, turned a quarter, is made primary in KDE's display
// settings: the capture is of that one, upright as the user sees it. The
// session has no portal: the pictures can only come from KWin.
TEST(Kde, KWinCapturesTheScreenKdePutsFirst) {
  KdeSession session({.outputs = 2, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  KdeRun k(session, true);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";
  ASSERT_NE(k.registration.find("in the menu"), std::string::npos) << k.registration;

  k.DoubleClick(session);
  DecodedJpeg picture = k.Capture(0);
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  session.ScreenSettings({"output.Virtual-1.rotation.left", "output.Virtual-1.priority.1"});
  ASSERT_TRUE(WaitUntil(20000, [&] {
    return session.ScreenSettings({"-o"}).find("Virtual-1 enabled connected priority 1") != std::string::npos;
  })) << session.ScreenSettings({"-o"});
  k.DoubleClick(session);
  picture = k.Capture(1);
  EXPECT_EQ(picture.width, 1080);
  EXPECT_EQ(picture.height, 1920);

  EXPECT_TRUE(k.vorn->Running());
  k.vorn->Signal(SIGTERM);
  EXPECT_EQ(k.vorn->Wait(10000), 0);
}

// Without the menu entry KWin refuses the program, which then asks the desktop
// portal; this session has none: no picture, an error said, and the program
// goes on.
TEST(Kde, UnregisteredCopiesAreRefusedByKWin) {
  KdeSession session({.outputs = 1, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  KdeRun k(session, false);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";

  k.DoubleClick(session);
  EXPECT_EQ(k.Capture(0).width, 0);
  EXPECT_TRUE(fs::is_empty(k.out));
  EXPECT_TRUE(k.vorn->Running());
  k.vorn->Signal(SIGTERM);
  EXPECT_EQ(k.vorn->Wait(10000), 0);
}
