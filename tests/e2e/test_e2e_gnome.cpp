// The real program in a headless GNOME Shell session with the AppIndicator
// extension: its icon registers with the shell, the one activation the
// extension sends for a double click captures through GNOME's desktop portal,
// a portal that never answers writes nothing, and SIGTERM ends it with exit
// code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "GnomeSession.h"
#include "JpegFile.h"
#include "VornRun.h"

namespace fs = std::filesystem;

namespace {

// The program from the run's own layout, as the session's user, with its
// pictures going to out/; item is its tray icon's bus name once registered.
struct GnomeRun {
  explicit GnomeRun(const GnomeSession& session) {
    for (const auto& dir : {run.Dir().Path(), run.Dir().Path() / "app", run.Dir().Path() / "home"})
      fs::permissions(dir, fs::perms::all);
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "/\nQualidade=90\n");
    const auto before = session.TrayItems();
    vorn = std::make_unique<Process>(
        session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run.Home(), run.App()}));
    WaitUntil(15000, [&] {
      for (const auto& name : session.TrayItems())
        if (std::find(before.begin(), before.end(), name) == before.end()) item = name;
      return !item.empty();
    });
  }
  // What the extension sends for a double click on the icon: one Activate.
  void Activate(const GnomeSession& session) const {
    session.Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  }

  VornRun run;
  std::string out = run.Dir() / "out";
  std::unique_ptr<Process> vorn;
  std::string item;
};

}  // namespace

TEST(Gnome, OneActivationFromTheShellIsADoubleClick) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();
  GnomeRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";

  g.Activate(session);
  const std::string first = g.out + "/00000000.jpg";
  ASSERT_TRUE(WaitUntil(15000, [&] { return DecodeJpeg(ReadFile(first)).width > 0; })) << "no capture";
  const DecodedJpeg picture = DecodeJpeg(ReadFile(first));
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  // Each one is a double click of its own, however soon.
  g.Activate(session);
  EXPECT_TRUE(WaitUntil(15000, [&] { return DecodeJpeg(ReadFile(g.out + "/00000001.jpg")).width > 0; }));
  EXPECT_FALSE(fs::exists(g.out + "/00000002.jpg"));
  EXPECT_TRUE(fs::is_empty(g.run.Home())) << "the portal's picture stayed in the home folder";

  g.vorn->Signal(SIGTERM);
  EXPECT_EQ(g.vorn->Wait(10000), 0);
}

// A desktop portal that takes the request and never answers: no picture, the
// program goes on (it says so in an error box once its wait is over) and ends
// when told to.
TEST(Gnome, APortalThatNeverAnswersWritesNoFile) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  Process silent(session.AsSessionUser({std::string(std::getenv("VORN_BUILD_DIR")) + "/tests/silent_portal"}));
  ASSERT_TRUE(WaitUntil(5000, [&] {
    return session
               .Call("org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
                     {"org.freedesktop.portal.Desktop"})
               .find("true") != std::string::npos;
  })) << "the silent portal could not take the portal's name";
  GnomeRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";
  g.Activate(session);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_TRUE(fs::is_empty(g.out)) << "a file was written";
  EXPECT_TRUE(g.vorn->Running());
  g.vorn->Signal(SIGTERM);
  EXPECT_EQ(g.vorn->Wait(10000), 0);
}
