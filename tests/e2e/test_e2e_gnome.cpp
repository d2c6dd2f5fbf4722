// The real program in a headless GNOME Shell session with the AppIndicator
// extension: its icon registers with the shell, the one activation the
// extension sends for a double click captures through GNOME's desktop portal,
// the first capture waits for the user's answer to GNOME's question, an answer
// after the wait leaves no picture behind, the capture is of GNOME's primary
// monitor, a portal that never answers writes nothing, and SIGTERM ends it
// with exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "DesktopRun.h"
#include "GnomeSession.h"

namespace fs = std::filesystem;

namespace {

// The portal's own pictures (Screenshot.png, ...) anywhere in the session's
// home folder: GNOME writes them in the user's Pictures folder (the home
// folder itself when there is none).
std::vector<std::string> PortalPictures(const GnomeSession& session) {
  std::vector<std::string> pictures;
  for (const auto& e : fs::recursive_directory_iterator(session.Folder() + "/home"))
    if (e.path().extension() == ".png") pictures.push_back(e.path());
  return pictures;
}

// Waits for GNOME's question whether programs may take screenshots ("Allow
// Applications to Take Screenshots?", from GNOME 50 "Allow Apps to Take
// Screenshots?") with the keyboard on Deny, as GNOME puts it.
void WaitForTheQuestion(const GnomeSession& session) {
  ASSERT_TRUE(WaitUntil(30000, [&] { return session.FocusedButton() == "Deny"; }))
      << "the question did not come up: " << session.FocusedButton();
  EXPECT_EQ(session.FocusedDialogTitle(), GnomeSession::ScreenshotQuestion());
}

// Answers GNOME's question with Allow as the user would, once the question
// has the keyboard: Tab from Deny to Allow, then Return.
void AllowOnTheQuestion(const GnomeSession& session) {
  ASSERT_NO_FATAL_FAILURE(WaitForTheQuestion(session));
  session.PressKeys({"ff09"});
  ASSERT_TRUE(WaitUntil(5000, [&] { return session.FocusedButton() == "Allow"; })) << session.FocusedButton();
  session.PressKeys({"ff0d"});
  ASSERT_TRUE(WaitUntil(10000, [&] { return session.ScreenshotsAllowed(); })) << "the answer did not reach GNOME";
}

// Whether the shell draws the tray item's icon in its panel.
bool IconDrawn(const GnomeSession& session, const std::string& item) {
  for (const auto& id : session.DrawnTrayIcons())
    if (id == item || id.rfind(item + "@", 0) == 0 || id.rfind(item + "/", 0) == 0) return true;
  return false;
}

// The helper that asks the portal for one picture as the program does, its
// answer in said.
std::unique_ptr<Process> StartPortalGrab(const GnomeSession& session, const std::string& said, int askMs) {
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto grab =
      std::make_unique<Process>(session.AsSessionUser({BuildHelper("portal_grab"), std::to_string(askMs), "--once"}),
                                std::vector<std::string>{}, std::vector<std::pair<int, int>>{{out, 1}});
  ::close(out);
  return grab;
}

// The command a refusal names to be asked again ("... run: COMMAND)"), run as
// printed by the session's user in a shell; then the next request brings the
// question up again.
void TheCommandGivenAsksAgain(const GnomeSession& session, const std::string& said) {
  const std::size_t from = said.find("run: "), to = said.rfind(")\n");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << said;
  int code = -1;
  RunOutput(session.AsSessionUser({"sh", "-c", said.substr(from + 5, to - from - 5)}), 10000, &code);
  EXPECT_EQ(code, 0) << "the command given failed";
  auto again = StartPortalGrab(session, session.Folder() + "/again.txt", 60000);
  WaitForTheQuestion(session);
}

// What a refusal says of the way back.
const std::string kAskAgain =
    "To be asked again, run: gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
    "/org/freedesktop/impl/portal/PermissionStore --method "
    "org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot ''";

}  // namespace

TEST(Gnome, OneActivationFromTheShellIsADoubleClick) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();
  DesktopRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";
  // Drawn in the panel, not only known on the bus.
  EXPECT_TRUE(WaitUntil(10000, [&] { return IconDrawn(session, g.item); })) << "the shell draws no icon for " << g.item;

  g.Activate();
  const DecodedJpeg picture = g.Capture(0);
  ASSERT_GT(picture.width, 0) << "no capture";
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  // Each one is a double click of its own, however soon.
  g.Activate();
  EXPECT_GT(g.Capture(1).width, 0);
  EXPECT_FALSE(fs::exists(g.out + "/00000002.jpg"));
  for (const auto& e : fs::directory_iterator(g.run.Home()))
    EXPECT_TRUE(e.is_directory()) << "a file in the home folder: " << e.path();
  EXPECT_EQ(PortalPictures(session), std::vector<std::string>{}) << "the portal's picture stayed";

  g.EndsWithExitCodeZero();
}

// The scenario every desktop runs (CommandScenario.h), through GNOME's
// portal: without a running copy each command captures through the portal on
// its own, with the toolkit, and GNOME's portal drops requests that overlap,
// so that ten at once take their turns. The first command runs where there is
// no XDG_RUNTIME_DIR (the compositor named by its full path): the toolkit's
// messages stay off the terminal there too.
class GnomeDesktop : public SessionDesktop {
public:
  GnomeDesktop(DesktopRun& run, const GnomeSession& session) : SessionDesktop(run, 1), session_(session) {}
  VornRun::Command StartCapture() override {
    if (commands_++ > 0) return SessionDesktop::StartCapture();
    std::vector<std::string> bare = {"env", "-u", "XDG_RUNTIME_DIR",
                                     "WAYLAND_DISPLAY=" + session_.Folder() + "/run/wayland-0"};
    const std::vector<std::string> command = run_.Command({"--capture"});
    bare.insert(bare.end(), command.begin(), command.end());
    return run_.run.StartCommandLine(session_.AsSessionUser(bare));
  }

private:
  const GnomeSession& session_;
  int commands_ = 0;
};

TEST(Gnome, TheCommandCapturesOnItsOwnOrThroughTheRunningCopy) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();
  DesktopRun g(session, false, false);
  GnomeDesktop gnome(g, session);
  RunCommandScenario(gnome);
  EXPECT_EQ(PortalPictures(session), std::vector<std::string>{}) << "the portal's picture stayed";
}

// Without the AppIndicator extension GNOME shows no tray icons: Vorn says so
// at once, names the extension, and still ends in order.
TEST(Gnome, WithoutTheAppIndicatorExtensionTheMissingPieceIsNamedAtOnce) {
  GnomeSession session({"1920x1080"}, false);
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up";
  DesktopRun g(session, false, false);
  auto vorn = g.run.StartCommandLine(session.AsSessionUser(g.Command()));
  ASSERT_TRUE(WaitUntil(10000, [&] { return !vorn.Err().empty(); })) << "nothing said";
  EXPECT_EQ(vorn.Err(),
            "Vorn: GNOME Shell shows tray icons only with the AppIndicator extension: install "
            "gnome-shell-extension-appindicator, turn it on in Extensions (or: gnome-extensions enable "
            "ubuntu-appindicators@ubuntu.com) and log in again.\n");
  vorn.process->Signal(SIGTERM);
  EXPECT_EQ(vorn.process->Wait(10000), 0);
}

// A desktop portal that takes the request and never answers: no picture, the
// program goes on and says so once its wait is over (read here through `vorn
// --capture`, which gets the error the box shows), and ends when told to.
TEST(Gnome, APortalThatNeverAnswersWritesNoFile) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();
  Process silent(session.AsSessionUser({BuildHelper("silent_portal")}));
  ASSERT_TRUE(WaitUntil(5000, [&] {
    return session
               .Call("org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
                     {"org.freedesktop.portal.Desktop"})
               .find("true") != std::string::npos;
  })) << "the silent portal could not take the portal's name";
  DesktopRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";
  auto capture = g.StartCapture();
  EXPECT_EQ(capture.process->Wait(60000), 1);
  EXPECT_EQ(capture.Out(), "");
  EXPECT_EQ(capture.Err(), "Vorn: Canvas does not allow drawing (the desktop portal did not answer in 15 s)\n");
  EXPECT_TRUE(fs::is_empty(g.out)) << "a file was written";
  EXPECT_TRUE(g.vorn->Running());
  g.EndsWithExitCodeZero();
}

// A new GNOME user: the desktop asks whether programs may take screenshots,
// and the user answers after more than the usual five seconds. That first
// capture is saved, and the portal's picture does not stay.
TEST(Gnome, TheFirstCaptureWaitsForTheUsersAnswer) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  DesktopRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";

  g.Activate();
  // The user answers past the usual five seconds.
  ASSERT_NO_FATAL_FAILURE(WaitForTheQuestion(session));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  AllowOnTheQuestion(session);
  const std::string first = g.out + "/00000000.jpg";
  ASSERT_TRUE(WaitUntil(30000, [&] { return DecodeJpeg(ReadFile(first)).width > 0; }))
      << "the capture the user allowed was not saved";
  EXPECT_TRUE(session.ScreenshotsAllowed());
  EXPECT_EQ(DecodeJpeg(ReadFile(first)).width, 1920);
  EXPECT_EQ(PortalPictures(session), std::vector<std::string>{}) << "the portal's picture stayed";
  EXPECT_TRUE(g.vorn->Running());
  g.EndsWithExitCodeZero();
}

// The user answers only after the wait is over (here shortened to 2 s): the
// picture the portal then makes is removed as soon as it comes.
TEST(Gnome, AnAnswerAfterTheWaitLeavesNoPicture) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  // Where GNOME writes the portal's pictures.
  const std::string pictures = session.PicturesFolder();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, pictures.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);

  const std::string said = session.Folder() + "/said.txt";
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  Process grab(session.AsSessionUser({BuildHelper("portal_grab"), "2000"}), {}, {{out, 1}});
  ::close(out);
  // The question is on the screen, then the wait ends: it says the question
  // was not answered, not that the portal failed.
  ASSERT_TRUE(WaitUntil(20000, [&] { return !ReadFile(said).empty(); })) << "the wait did not end";
  EXPECT_EQ(ReadFile(said),
            "Canvas does not allow drawing (the desktop's question whether Vorn may take screenshots was not answered "
            "in 2 s)\n");
  AllowOnTheQuestion(session);

  // The portal writes its picture once allowed; it goes again.
  std::string written;
  ASSERT_TRUE(WaitUntil(20000, [&] {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + got;
           at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        if (auto* e = reinterpret_cast<inotify_event*>(at); e->len && fs::path(e->name).extension() == ".png")
          written = e->name;
    return !written.empty();
  })) << "the portal made no picture after the answer";
  ::close(watch);
  EXPECT_TRUE(WaitUntil(10000, [&] { return !fs::exists(pictures + "/" + written); }))
      << written << " stayed in the Pictures folder";
  EXPECT_EQ(PortalPictures(session), std::vector<std::string>{});
  EXPECT_TRUE(grab.Running());
}

// An earlier "Deny" that GNOME keeps: the capture says so, and how to be asked
// again; after that command the user is asked again.
TEST(Gnome, AStoredRefusalIsNamedWithTheWayBack) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.Call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
               "org.freedesktop.impl.portal.PermissionStore.SetPermission",
               {"screenshot", "true", "screenshot", "", "['no']"});
  // The bus starts the portal on the first call, which may take a while on a busy machine.
  ASSERT_TRUE(WaitUntil(30000, [&] {
    return session
               .Call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.portal.Screenshot", "version"})
               .find("uint32") != std::string::npos;
  })) << "no desktop portal";
  const std::string said = RunOutput(session.AsSessionUser({BuildHelper("portal_grab"), "2000", "--once"}), 30000);
  EXPECT_EQ(said,
            "Canvas does not allow drawing (screenshots are not allowed for Vorn: the desktop keeps that answer "
            "from an earlier question. " +
                kAskAgain + ")\n");
  TheCommandGivenAsksAgain(session, said);
}

// The user answers "Deny" when asked: GNOME keeps that answer from then on,
// and this first refusal already says so, with the way back.
TEST(Gnome, ADenyIsNamedWithTheWayBackAtOnce) {
  GnomeSession session;
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  const std::string said = session.Folder() + "/said.txt";
  auto grab = StartPortalGrab(session, said, 60000);
  ASSERT_NO_FATAL_FAILURE(WaitForTheQuestion(session));
  session.PressKeys({"ff0d"});
  ASSERT_TRUE(WaitUntil(20000, [&] { return !ReadFile(said).empty(); })) << "no answer after the Deny";
  EXPECT_EQ(ReadFile(said),
            "Canvas does not allow drawing (screenshots were not allowed when the desktop asked, and it keeps that "
            "answer. " +
                kAskAgain + ")\n");
  TheCommandGivenAsksAgain(session, ReadFile(said));
}

// Two monitors, the second (1280x720) made primary in GNOME's settings while
// Vorn runs: the capture is of that one, whichever the toolkit calls primary.
TEST(Gnome, TheCaptureIsOfGnomesPrimaryMonitor) {
  GnomeSession session({"1920x1080", "1280x720"});
  ASSERT_TRUE(session.Ready()) << "GNOME Shell did not come up with its tray";
  session.AllowScreenshots();
  DesktopRun g(session);
  ASSERT_FALSE(g.item.empty()) << "no tray icon";
  g.Activate();
  DecodedJpeg picture = g.Capture(0);
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);

  const std::string state = session.Call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                         "org.gnome.Mutter.DisplayConfig.GetCurrentState");
  const std::string serial = state.substr(state.find("uint32 ") + 7, state.find(',') - state.find("uint32 ") - 7);
  session.Call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
               "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig",
               {serial, "1",
                "[(0,0,1.0,0,false,[('Meta-0','1920x1080@60.000',@a{sv} {})]),"
                "(1920,0,1.0,0,true,[('Meta-1','1280x720@60.000',@a{sv} {})])]",
                "@a{sv} {}"});
  ASSERT_NE(session
                .Call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                      "org.gnome.Mutter.DisplayConfig.GetCurrentState")
                .find("(1920, 0, 1.0, 0, true, [('Meta-1'"),
            std::string::npos)
      << "GNOME did not take the second monitor as primary";
  g.Activate();
  picture = g.Capture(1);
  ASSERT_GT(picture.width, 0) << "no capture";
  EXPECT_EQ(picture.width, 1280);
  EXPECT_EQ(picture.height, 720);
  g.EndsWithExitCodeZero();
}
