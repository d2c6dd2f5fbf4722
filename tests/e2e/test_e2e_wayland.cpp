// The real program in a headless sway session: its icon in swaybar's tray, a
// double click writes the output as the compositor hands it out, the menu
// (which swaybar does not show itself) captures and ends it, and so does SIGTERM; with
// XWayland on, XWayland's black root window is never what gets saved.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CommandScenario.h"
#include "JpegFile.h"
#include "VornRun.h"
#include "WaylandSession.h"

namespace fs = std::filesystem;

namespace {

constexpr long kBackground = 0x336699;

class WaylandTest : public ::testing::Test {
  friend class SwayDesktop;

protected:
  void Begin(bool xwayland) { Begin({.bar = true, .xwayland = xwayland}); }
  void Begin(const WaylandSession::Options& options) {
    session_ = std::make_unique<WaylandSession>(options);
    ASSERT_TRUE(session_->Ready());
    // The headless seat gets a pointer, so that sway's cursor commands can click.
    pointer_ = std::make_unique<Process>(session_->AsSessionUser({BuildHelper("virtual_pointer")}));
    const auto hasPointer = [&] {
      return session_->Swaymsg({"-t", "get_inputs"}).find("\"pointer\"") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(5000, hasPointer));
    // The program runs as the session's user: its folders are open to it.
    for (const auto& dir : {run_.Dir().Path(), run_.Dir().Path() / "app", run_.Dir().Path() / "home"})
      fs::permissions(dir, fs::perms::all);
    out_ = run_.Dir() / "out";
    fs::create_directory(out_);
    fs::permissions(out_, fs::perms::all);
    WriteFile(run_.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out_ + "/\nQualidade=90\n");
  }

  // Started from the run's own layout, as the session's user, in its session.
  std::unique_ptr<Process> Start(const std::vector<std::string>& env = {}) {
    return std::make_unique<Process>(Argv(env));
  }
  // `vorn --capture`, the same way; its output kept.
  VornRun::Command StartCapture() { return run_.StartCommandLine(Argv({}, {"--capture"})); }

  std::vector<std::string> Argv(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = session_->AsSessionUser(
        {"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run_.Home(),
         "PATH=" + run_.Dir() / "bin" + ":" + std::getenv("PATH"), "XDG_RUNTIME_DIR=" + session_->RuntimeFolder(),
         std::string("WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY"),
         std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
         "DISPLAY=" + session_->XDisplay()});
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(run_.App());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  int WaitForTrayIcon() { return session_->TrayIconX(); }

  void Click(int x, int y, const std::string& button, int times = 1) {
    session_->Swaymsg({"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)});
    // Every press and release in one message, which sway carries out at once:
    // one command each would be a process each, and on a busy machine the two
    // clicks of a double click could come further apart than its interval.
    std::vector<std::string> clicks;
    for (int i = 0; i < times; ++i)
      for (const char* action : {"press", "release"}) {
        if (!clicks.empty()) clicks.push_back(";");
        clicks.insert(clicks.end(), {"seat", "-", "cursor", action, button});
      }
    session_->Swaymsg(clicks);
  }

  // The output as saved: its size, the background's colour, the bar on top.
  void ExpectCaptureOfTheOutput(const std::string& file) {
    ASSERT_TRUE(WaitUntil(10000, [&] { return DecodeJpeg(ReadFile(file)).width > 0; })) << "no capture";
    const DecodedJpeg picture = DecodeJpeg(ReadFile(file));
    EXPECT_EQ(picture.width, 1920);
    EXPECT_EQ(picture.height, 1080);
    ExpectOutputContent(picture);
  }
  static void ExpectOutputContent(const DecodedJpeg& picture) {
    const unsigned char* middle = picture.At(960, 540);
    EXPECT_NEAR(middle[0], 0x33, 3);
    EXPECT_NEAR(middle[1], 0x66, 3);
    EXPECT_NEAR(middle[2], 0x99, 3);
    const unsigned char* bar = picture.At(960, 5);
    EXPECT_LT(bar[2], 0x40) << "the bar is at the top";
  }

  // Where a window titled "Vorn" lies on the output, once it shows with its
  // items drawn: x, y, width, height; empty when it does not within 5 s.
  std::vector<int> MenuWindowRect() {
    std::vector<int> rect;
    WaitUntil(5000, [&] {
      const std::string tree = session_->Swaymsg({"-t", "get_tree"});
      const std::size_t name = tree.find("\"name\": \"Vorn\"");
      if (name == std::string::npos) return false;
      // The node's "rect" comes before its name.
      const std::size_t at = tree.rfind("\"rect\"", name);
      rect.clear();
      for (const char* field : {"x", "y", "width", "height"}) {
        const std::string key = std::string("\"") + field + "\": ";
        rect.push_back(std::stoi(tree.substr(tree.find(key, at) + key.size())));
      }
      // Placed once the compositor has its first frame; drawn when its
      // middle is no longer the background.
      return rect[3] > 50 && session_->ColourAt(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2) != kBackground;
    });
    if (!rect.empty() && rect[3] <= 50) rect.clear();
    return rect;
  }

  // Opens the tray menu with a right click (swaybar asks the program to show
  // it: it comes as a window of its own) and clicks the item at that height,
  // counted from the window's top, or from its bottom when negative.
  void ChooseFromMenu(int iconX, int itemY) {
    Click(iconX, 11, "button3");
    const std::vector<int> rect = MenuWindowRect();
    ASSERT_FALSE(rect.empty()) << "no menu";
    Click(rect[0] + rect[2] / 2, itemY >= 0 ? rect[1] + itemY : rect[1] + rect[3] + itemY, "button1");
  }
  // The first item, "&Capturar", and the last, "Sai&r".
  void ChooseCapturar(int iconX) { ChooseFromMenu(iconX, 12); }
  void ChooseSair(int iconX) { ChooseFromMenu(iconX, -12); }

  VornRun run_;
  std::string out_;
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<Process> pointer_;
};

TEST_F(WaylandTest, NativeDoubleClickCapturesTheOutputTheMenuAndSigtermEnd) {
  Begin(false);
  auto vorn = Start();
  const int icon = WaitForTrayIcon();
  ASSERT_GT(icon, 0) << "no tray icon";

  Click(icon, 11, "button1", 2);
  ExpectCaptureOfTheOutput(out_ + "/00000000.jpg");
  // swaybar sends one activation a press: a third one would be a second capture.
  EXPECT_FALSE(WaitUntil(1000, [&] { return fs::exists(out_ + "/00000001.jpg"); })) << "one double click, one capture";

  // The menu's Capturar: the picture is taken once the menu, which sits in
  // the middle of the output, has gone.
  ChooseCapturar(icon);
  ExpectCaptureOfTheOutput(out_ + "/00000001.jpg");

  ChooseSair(icon);
  EXPECT_EQ(vorn->Wait(10000), 0);

  auto again = Start();
  ASSERT_GT(WaitForTrayIcon(), 0);
  again->Signal(SIGTERM);
  EXPECT_EQ(again->Wait(10000), 0);
}

// The scenario every desktop runs (CommandScenario.h), in sway: each
// picture the output as the compositor hands it out.
class SwayDesktop : public CommandDesktop {
public:
  explicit SwayDesktop(WaylandTest& test) : test_(test) {}
  VornRun::Command StartCapture() override { return test_.StartCapture(); }
  void StartCopy() override { copy_ = test_.Start(); }
  bool CopyInTheTray() override { return (icon_ = test_.WaitForTrayIcon()) > 0; }
  void CaptureFromTheTray() override { test_.Click(icon_, 11, "button1", 2); }
  void SignalCopy(int sig) override { copy_->Signal(sig); }
  void EndCopy() override {
    copy_->Signal(SIGTERM);
    EXPECT_EQ(copy_->Wait(10000), 0);
  }
  std::string Printed(int n) const override { return File(n) + "\n"; }
  std::string File(int n) const override { return NumberedFiles(test_.out_ + "/", n, 1)[0]; }
  int Width() const override { return 1920; }
  int Height() const override { return 1080; }
  void ExpectContent(const DecodedJpeg& picture, const std::string& file) override {
    SCOPED_TRACE(file);
    WaylandTest::ExpectOutputContent(picture);
  }

private:
  WaylandTest& test_;
  std::unique_ptr<Process> copy_;
  int icon_ = 0;
};

TEST_F(WaylandTest, TheCommandCapturesOnItsOwnOrThroughTheRunningCopy) {
  Begin(false);
  SwayDesktop sway(*this);
  RunCommandScenario(sway);
}

TEST_F(WaylandTest, ThroughXWaylandTheCompositorsPictureIsSaved) {
  Begin(true);
  ASSERT_FALSE(session_->XDisplay().empty());
  // The toolkit on XWayland, as where its Wayland platform is missing.
  auto vorn = Start({"QT_QPA_PLATFORM=xcb"});
  const int icon = WaitForTrayIcon();
  ASSERT_GT(icon, 0) << "no tray icon";
  Click(icon, 11, "button1", 2);
  ExpectCaptureOfTheOutput(out_ + "/00000000.jpg");
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(10000), 0);
}

// Where the compositor keeps its screen copy from Vorn (Vorn connects through
// a socket that hides those globals; the desktop portal's programs connect to
// the compositor itself), the portal makes the picture. At a scale of 1.25
// the file still has the output's own pixels, its mode's 1920x1080 (not the
// logical size times the toolkit's ratio, which Qt 6.4 rounds up to 2), and
// the whole output in place: a window in four colours over all of it shows
// each colour in its corner.
TEST_F(WaylandTest, ThroughThePortalAtAFractionalScaleTheFileHasTheOutputsOwnPixels) {
  Begin({.bar = false, .portal = true});
  // Scaled once the session is up: the solid background by which the
  // session tells that it is up is not drawn in one colour at a fractional
  // scale everywhere (sway 1.10 darkens it towards the edges). The window
  // below covers the whole output.
  session_->Swaymsg({"output", "HEADLESS-1", "scale", "1.25"});
  const auto scaled = [&] {
    return session_->Swaymsg({"-t", "get_outputs"}).find("\"scale\": 1.25") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(5000, scaled)) << session_->Swaymsg({"-t", "get_outputs"});
  const std::string hidden = "wayland-without-screen-copy";
  Process filter(
      session_->AsSessionUser({BuildHelper("wayland_filter"), hidden, "zwlr_screencopy_manager_v1",
                               "ext_image_copy_capture_manager_v1", "ext_output_image_capture_source_manager_v1"}));
  const std::string socket = session_->RuntimeFolder() + "/" + hidden;
  ASSERT_TRUE(WaitUntil(10000, [&] { return fs::is_socket(socket); })) << "no filtering socket";

  const std::string painted = session_->Folder() + "/painted";
  Process window(session_->AsSessionUser(
      {"env", "QT_QPA_PLATFORM=wayland", BuildHelper("quadrants_window"), "HEADLESS-1", painted}));
  // 1536x864 logical units: red, green, blue and white from the top left;
  // the pointer away from the corners.
  session_->Swaymsg({"seat", "-", "cursor", "set", "768", "432"});
  const auto shown = [&] {
    return fs::exists(painted) && session_->ColourAt(20, 20) == 0xff0000 &&
           session_->ColourAt(1536 - 20, 864 - 20) == 0xffffff;
  };
  ASSERT_TRUE(WaitUntil(20000, shown)) << "the window did not show";

  // Through that socket and without a portal, there is no picture at all:
  // the screen copy is hidden.
  auto none = run_.StartCommandLine(
      Argv({"WAYLAND_DISPLAY=" + hidden, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}, {"--capture"}));
  EXPECT_EQ(none.process->Wait(30000), 1) << none.Err();
  EXPECT_NE(none.Err().find("Canvas does not allow drawing"), std::string::npos) << none.Err();

  // The bus starts the portal on the first call, which may take a while on a busy machine.
  const auto portalUp = [&] {
    int code = -1;
    RunOutput(
        session_->AsSessionUser({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                                 "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties.Get",
                                 "string:org.freedesktop.portal.Screenshot", "string:version"}),
        30000, &code);
    return code == 0;
  };
  ASSERT_TRUE(WaitUntil(60000, portalUp, 500)) << "no portal";
  auto capture = run_.StartCommandLine(Argv({"WAYLAND_DISPLAY=" + hidden}, {"--capture"}));
  EXPECT_EQ(capture.process->Wait(30000), 0) << capture.Err();
  EXPECT_EQ(capture.Out(), out_ + "/00000000.jpg\n");
  const DecodedJpeg picture = DecodeJpeg(ReadFile(out_ + "/00000000.jpg"));
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  const struct {
    const char* corner;
    int x, y;
    int red, green, blue;
  } corners[] = {
      {"top left", 8, 8, 0xff, 0, 0},
      {"top right", 1920 - 9, 8, 0, 0xff, 0},
      {"bottom left", 8, 1080 - 9, 0, 0, 0xff},
      {"bottom right", 1920 - 9, 1080 - 9, 0xff, 0xff, 0xff},
  };
  for (const auto& c : corners) {
    const unsigned char* p = picture.At(c.x, c.y);
    EXPECT_NEAR(p[0], c.red, 8) << c.corner;
    EXPECT_NEAR(p[1], c.green, 8) << c.corner;
    EXPECT_NEAR(p[2], c.blue, 8) << c.corner;
  }
}

}  // namespace

// The compositor going at any moment of the start, and once the program runs,
// with the toolkit's platform picked by the program or forced by the user:
// exit code 0 and one line saying why, every time, and soon.
TEST_F(WaylandTest, TheCompositorGoingEndsWithExitCodeZeroAndOneLine) {
  const std::string lost = "Vorn: the connection to the display was lost.\n";
  const std::string none = "Vorn: no display to run on (DISPLAY is not set or cannot be opened).\n";
  for (const std::string platform : {"", "QT_QPA_PLATFORM=wayland"}) {
    for (int delay = 0; delay <= 250; delay += 25) {
      SCOPED_TRACE("the compositor went " + std::to_string(delay) + " ms into the start " + platform);
      Begin(false);
      auto vorn = run_.StartCommandLine(Argv(platform.empty() ? std::vector<std::string>{} : std::vector{platform}));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      pointer_.reset();
      session_.reset();
      EXPECT_EQ(vorn.process->Wait(10000), 0);
      // The session's runtime folder goes with it, as at a logout: a start
      // that comes to its instance lock after that says so instead.
      const std::string err = vorn.Err();
      const bool lockGone =
          err.rfind("Vorn: cannot start: the instance lock ", 0) == 0 && err.find('\n') == err.size() - 1;
      EXPECT_TRUE(err == lost || err == none || lockGone) << err;
    }
    SCOPED_TRACE("the compositor went while the program ran " + platform);
    Begin(false);
    auto vorn = run_.StartCommandLine(Argv(platform.empty() ? std::vector<std::string>{} : std::vector{platform}));
    ASSERT_GT(WaitForTrayIcon(), 0);
    pointer_.reset();
    session_.reset();
    EXPECT_EQ(vorn.process->Wait(10000), 0);
    EXPECT_EQ(vorn.Err(), lost);
  }
}
