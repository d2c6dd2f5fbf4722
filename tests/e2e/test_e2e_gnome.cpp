// The real program in a headless GNOME Shell session with the AppIndicator
// extension: its icon registers with the shell, the one activation the
// extension sends for a double click captures through GNOME's desktop portal,
// and SIGTERM ends it with exit code 0.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "GnomeSession.h"
#include "JpegFile.h"
#include "VornRun.h"

namespace fs = std::filesystem;

TEST(Gnome, OneActivationFromTheShellIsADoubleClick) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();

  VornRun run;
  for (const auto& dir : {run.Dir().Path(), run.Dir().Path() / "app", run.Dir().Path() / "home"})
    fs::permissions(dir, fs::perms::all);
  const std::string out = run.Dir() / "out";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::all);
  WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "/\nQualidade=90\n");

  const auto before = session.TrayItems();
  Process vorn(session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run.Home(), run.App()}));
  std::string item;
  ASSERT_TRUE(WaitUntil(15000, [&] {
    for (const auto& name : session.TrayItems())
      if (std::find(before.begin(), before.end(), name) == before.end()) item = name;
    return !item.empty();
  })) << "no tray icon";

  // What the extension sends for a double click on the icon: one Activate.
  auto activate = [&] { session.Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"}); };
  activate();
  const std::string first = out + "/00000000.jpg";
  ASSERT_TRUE(WaitUntil(15000, [&] { return DecodeJpeg(ReadFile(first)).width > 0; })) << "no capture";
  const DecodedJpeg picture = DecodeJpeg(ReadFile(first));
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  // Each one is a double click of its own, however soon.
  activate();
  EXPECT_TRUE(WaitUntil(15000, [&] { return DecodeJpeg(ReadFile(out + "/00000001.jpg")).width > 0; }));
  EXPECT_FALSE(fs::exists(out + "/00000002.jpg"));
  EXPECT_TRUE(fs::is_empty(run.Home())) << "the portal's picture stayed in the home folder";

  vorn.Signal(SIGTERM);
  EXPECT_EQ(vorn.Wait(10000), 0);
}
