// The real program in a headless KDE Plasma session (KWin and plasmashell's
// panel): its icon registers with the panel, which activates it once a click,
// so two activations are a double click; registered with register-desktop, it
// captures through KWin's screenshot service (no portal in the session), of
// the screen KDE puts first, turned as the user sees it; without the
// registration KWin refuses it, and it captures through KDE's desktop portal
// where the session has one.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "DesktopRun.h"
#include "KdeSession.h"

namespace fs = std::filesystem;

// The colours at the middle of the picture's four quarters, in reading order.
std::string Quadrants(const DecodedJpeg& picture) {
  std::string names;
  for (const auto& [x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
    const unsigned char* rgb = picture.At(picture.width * x / 4, picture.height * y / 4);
    const int bits = (rgb[0] > 128 ? 4 : 0) | (rgb[1] > 128 ? 2 : 0) | (rgb[2] > 128 ? 1 : 0);
    static const char* const kNames[] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"};
    names += std::string(names.empty() ? "" : " ") + kNames[bits];
  }
  return names;
}

// The priority of the output named in kscreen-doctor's list (0 when not
// listed), which Plasma 5 writes on one line an output and Plasma 6 on several.
int Priority(const std::string& outputs, const std::string& name) {
  const std::size_t at = outputs.find(" " + name + " ");
  if (at == std::string::npos) return 0;
  const std::size_t priority = outputs.find("priority ", at), next = outputs.find("Output:", at);
  return priority < next ? std::atoi(outputs.c_str() + priority + 9) : 0;
}

// The name of the first output in kscreen-doctor's list ("Output: 1 Virtual-0 ...").
std::string FirstOutput(const std::string& outputs) {
  const std::size_t at = outputs.find("Output: ");
  if (at == std::string::npos) return "";
  const std::size_t name = outputs.find(' ', at + 8) + 1;
  return outputs.substr(name, outputs.find_first_of(" \n", name) - name);
}

// KWin's screenshot service makes pictures only when KWin composites with
// OpenGL; Plasma 6's KWin does that on virtual outputs only through a DRM
// render node (else it paints with QPainter, and offers no service, 6.3, or
// cancels every request, 6.7). Why it makes none, or "".
std::string WhyKWinMakesNoPictures(const KdeSession& session) {
  const std::string reply = session.Call("org.kde.KWin", "/Compositor", "org.freedesktop.DBus.Properties.Get",
                                         {"org.kde.kwin.Compositing", "compositingType"});
  // (<'gl2'>,)
  const std::size_t from = reply.find('\'') + 1, to = reply.rfind('\'');
  const std::string type = from > 0 && to > from ? reply.substr(from, to - from) : reply;
  if (type.starts_with("gl")) return "";
  return "KWin (Plasma " + std::to_string(KdeSession::PlasmaRelease()) + ") composites with " + type +
         ", not OpenGL: it takes no screenshots here";
}

// On a machine without a DRM device, where Plasma 6 cannot composite with
// OpenGL, the captures through KWin cannot be tried: skipped, saying why.
// Anywhere else, a KWin that makes no pictures fails the test.
#define REQUIRE_KWIN_PICTURES(session)                                           \
  do {                                                                           \
    if (const std::string why = WhyKWinMakesNoPictures(session); !why.empty()) { \
      if (fs::exists("/dev/dri")) FAIL() << why;                                 \
      GTEST_SKIP() << why << " (this machine has no DRM device)";                \
    }                                                                            \
  } while (false)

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
  REQUIRE_KWIN_PICTURES(session);
  DesktopRun& k = *registered;
  k.Start();
  ASSERT_FALSE(k.item.empty()) << "no tray icon";
  ASSERT_NE(k.registration.find("in the menu"), std::string::npos) << k.registration;

  k.Activate(2);  // a double click: one activation a click
  DecodedJpeg picture = k.Capture(0);
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  // One setting at a time: Plasma 6 applies only the first of several given together.
  session.ScreenSettings({"output.Virtual-1.rotation.left"});
  session.ScreenSettings({"output.Virtual-1.priority.1"});
  ASSERT_TRUE(WaitUntil(20000, [&] { return Priority(session.ScreenSettings({"-o"}), "Virtual-1") == 1; }))
      << session.ScreenSettings({"-o"});
  // A window in four colours fills the turned screen: the picture shows them
  // where the user sees them (a turn the other way or a mirror moves them).
  const fs::path window = k.run.Dir().Path() / "quadrants_window", painted = k.run.Dir().Path() / "painted";
  fs::copy_file(fs::path(std::getenv("VORN_BUILD_DIR")) / "tests/quadrants_window", window);
  Process quadrants(session.AsSessionUser({window, "Virtual-1", painted}));
  ASSERT_TRUE(WaitUntil(20000, [&] { return ReadFile(painted) == "1080x1920"; })) << ReadFile(painted);
  k.Activate(2);  // a double click: one activation a click
  picture = k.Capture(1);
  ASSERT_EQ(picture.width, 1080);
  ASSERT_EQ(picture.height, 1920);
  EXPECT_EQ(Quadrants(picture), "red green blue white");

  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
  // Without a running copy, `vorn --capture` takes the same picture itself.
  auto lone = k.StartCapture();
  EXPECT_EQ(lone.process->Wait(20000), 0) << lone.Err();
  EXPECT_EQ(lone.Out(), k.out + "/00000002.jpg\n");
  EXPECT_EQ(lone.Err(), "");
  picture = k.Capture(2);
  ASSERT_EQ(picture.width, 1080);
  ASSERT_EQ(picture.height, 1920);
  EXPECT_EQ(Quadrants(picture), "red green blue white");
}

// Without the menu entry KWin refuses the program, which then asks the desktop
// portal; this session has none: no picture, an error said (read here through
// `vorn --capture`, which gets the error the box shows), and the program goes
// on. `vorn --capture` without a running copy fails the same way, exit code 1.
TEST(Kde, UnregisteredCopiesAreRefusedByKWin) {
  KdeSession session({.outputs = 1, .portal = false});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  DesktopRun k(session, false, false);
  auto lone = k.StartCapture();
  EXPECT_EQ(lone.process->Wait(30000), 1);
  EXPECT_EQ(lone.Out(), "");
  EXPECT_EQ(lone.Err(), "Vorn: Canvas does not allow drawing\n");
  EXPECT_TRUE(fs::is_empty(k.out));
  k.Start();
  ASSERT_FALSE(k.item.empty()) << "no tray icon";

  auto capture = k.StartCapture();
  EXPECT_EQ(capture.process->Wait(30000), 1);
  EXPECT_EQ(capture.Out(), "");
  EXPECT_EQ(capture.Err(), "Vorn: Canvas does not allow drawing\n");
  EXPECT_TRUE(fs::is_empty(k.out));
  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
}

// The same refused copy in a session with KDE's desktop portal (which itself
// takes its pictures from KWin, as it may): the picture comes from the
// portal, of the screen upright as the user sees it (a window in four colours
// fills it), and the file the portal wrote in the user's Pictures folder goes
// again. The portal asks nothing of a program outside a sandbox.
TEST(Kde, AnUnregisteredCopyCapturesThroughKdesPortal) {
  KdeSession session({.outputs = 1, .portal = true});
  ASSERT_TRUE(session.Ready()) << "KWin and plasmashell did not come up with the tray";
  REQUIRE_KWIN_PICTURES(session);
  DesktopRun k(session);
  ASSERT_FALSE(k.item.empty()) << "no tray icon";
  const fs::path window = k.run.Dir().Path() / "quadrants_window", painted = k.run.Dir().Path() / "painted";
  fs::copy_file(fs::path(std::getenv("VORN_BUILD_DIR")) / "tests/quadrants_window", window);
  const std::string output = FirstOutput(session.ScreenSettings({"-o"}));
  ASSERT_FALSE(output.empty()) << session.ScreenSettings({"-o"});
  Process quadrants(session.AsSessionUser({window, output, painted}));
  const auto shown = [&] { return ReadFile(painted) == "1920x1080"; };
  ASSERT_TRUE(WaitUntil(20000, shown)) << ReadFile(painted);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, session.PicturesFolder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);

  auto capture = k.StartCapture();
  EXPECT_EQ(capture.process->Wait(30000), 0) << capture.Err();
  EXPECT_EQ(capture.Out(), k.out + "/00000000.jpg\n");
  EXPECT_EQ(capture.Err(), "");
  const DecodedJpeg picture = k.Capture(0);
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  EXPECT_EQ(Quadrants(picture), "red green blue white");

  std::vector<std::string> written;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      if (auto* e = reinterpret_cast<inotify_event*>(at); e->len) written.push_back(e->name);
  ::close(watch);
  EXPECT_FALSE(written.empty()) << "the portal wrote no picture: it did not make this one";
  EXPECT_TRUE(fs::is_empty(session.PicturesFolder())) << "the portal's picture stayed";
  EXPECT_TRUE(k.vorn->Running());
  k.EndsWithExitCodeZero();
}

// Registered before the login: KDE's shortcut settings offer the menu entry's
// action Capturar; and `vorn --capture` runs the scenario every desktop runs
// (CommandScenario.h) through KWin's service, on its own and through the
// running copy.
TEST(Kde, CapturarIsOfferedForAKeyAndTheCommandCapturesOnItsOwnOrThroughTheRunningCopy) {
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

  REQUIRE_KWIN_PICTURES(session);
  SessionDesktop kde(*k, 2);  // a double click: one activation a click
  RunCommandScenario(kde);
}
