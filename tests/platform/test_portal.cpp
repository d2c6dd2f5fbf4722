// The desktop portal's screenshot in a headless sway session: the same pixels
// as the compositor's own copy, the portal's file gone afterwards; a portal
// that never answers ends the wait in bounded time; no portal, no picture.
// The toolkit keeps one session bus a process: ctest runs each case alone,
// each with a /tmp of its own (with-own-tmp.sh), which holds the session, this
// process's home folder and the wlroots portal's fixed /tmp/out.png.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "ThrownMessage.h"
#include "WaylandSession.h"
#include "core/Exception.h"
#include "platform/ScreenGrabber.h"
#include "platform/portal/Portal.h"
#include "platform/wayland/Wayland.h"

namespace {

class PortalTest : public ::testing::Test {
protected:
  // The portal's answer comes through the toolkit's event loop.
  static void SetUpTestSuite() {
    static TempDir home;
    ::setenv("HOME", home.Path().c_str(), 1);
    static int argc = 1;
    static char name[] = "test_portal";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete application; }
  static inline QCoreApplication* application = nullptr;
};

// One screen of 1920x1080 and the part of it to keep.
std::function<portal::Layout()> Layout(portal::Crop primary) {
  return [primary] { return portal::Layout{primary, {0, 0, 1920, 1080}}; };
}

// The user's answer to the desktop's question whether programs outside a
// sandbox may take pictures, as the permission store keeps it.
void AnswerScreenshotQuestion(const QString& answer) {
  QDBusMessage set = QDBusMessage::createMethodCall("org.freedesktop.impl.portal.PermissionStore",
                                                    "/org/freedesktop/impl/portal/PermissionStore",
                                                    "org.freedesktop.impl.portal.PermissionStore", "SetPermission");
  set << QString("screenshot") << true << QString("screenshot") << QString() << QStringList{answer};
  ASSERT_EQ(QDBusConnection::sessionBus().call(set, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
}

// The pictures (PNG) anywhere under the folder: the portals write theirs in
// the user's home folder or its Pictures (GNOME's), or /tmp (wlroots'). A
// folder mounted in it from elsewhere (a tree checked out under /tmp, which
// the run's own /tmp shows again) is not the portals'.
std::vector<std::string> Pictures(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  struct stat top = {};
  if (::stat(folder.c_str(), &top) != 0) return found;
  std::error_code ignored;
  for (std::filesystem::recursive_directory_iterator it(
           folder, std::filesystem::directory_options::skip_permission_denied, ignored);
       !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    struct stat entry = {};
    std::error_code unknown;
    if (it->is_directory(unknown) && ::stat(it->path().c_str(), &entry) == 0 && entry.st_dev != top.st_dev)
      it.disable_recursion_pending();
    else if (it->path().extension() == ".png")
      found.push_back(it->path());
  }
  return found;
}

}  // namespace

TEST_F(PortalTest, ScreenshotIsTheOutputAndItsFileGoes) {
  WaylandSession session({.bar = true, .portal = true});
  ASSERT_TRUE(session.Ready());
  // The bus starts the portal on the first call, which may take a while on a busy machine.
  ASSERT_TRUE(WaitUntil(60000, [] { return portal::ScreenshotOffered(); }));

  auto portal = portal::CreateScreenshotGrabber(Layout({0, 0, 1920, 1080}));
  const Frame picture = portal->Grab();
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  // Where the portals write: the wlroots one in this run's own /tmp, others in
  // the home folder of the session they run in or of the program.
  for (const std::string& folder : {std::string("/tmp"), session.Folder(), std::string(std::getenv("HOME"))})
    EXPECT_EQ(Pictures(folder), std::vector<std::string>{}) << "the portal's file stayed in " << folder;

  auto screencopy = wayland::CreateScreencopyGrabber();
  const Frame copy = screencopy->Grab();
  int differences = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      differences +=
          std::memcmp(picture.bgrx + picture.stride * y + x * 4, copy.bgrx + copy.stride * y + x * 4, 3) != 0;
  EXPECT_EQ(differences, 0);

  // A crop keeps that part, in place.
  auto cropping = portal::CreateScreenshotGrabber(Layout({1000, 500, 64, 32}));
  const Frame corner = cropping->Grab();
  ASSERT_EQ(corner.width, 64);
  ASSERT_EQ(corner.height, 32);
  EXPECT_EQ(std::memcmp(corner.bgrx, copy.bgrx + copy.stride * 500 + 1000 * 4, 64 * 4), 0);
}

TEST_F(PortalTest, APortalThatNeverAnswersEndsTheWaitInTime) {
  WaylandSession session({.bar = false});
  ASSERT_TRUE(session.Ready());
  Process silent({BuildHelper("silent_portal")});
  ASSERT_TRUE(WaitUntil(20000, [] { return portal::ScreenshotOffered(); }));

  // The user has answered the desktop's question before: the short wait.
  AnswerScreenshotQuestion("yes");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownMessage([] { portal::CreateScreenshotGrabber({}, 1500, 3000)->Grab(); }),
            "Canvas does not allow drawing (the desktop portal did not answer in 1.5 s)");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::milliseconds(2900));

  // Not yet asked: the wait gives the user time to answer.
  QDBusMessage remove = QDBusMessage::createMethodCall("org.freedesktop.impl.portal.PermissionStore",
                                                       "/org/freedesktop/impl/portal/PermissionStore",
                                                       "org.freedesktop.impl.portal.PermissionStore", "Delete");
  remove << QString("screenshot") << QString("screenshot");
  ASSERT_EQ(QDBusConnection::sessionBus().call(remove, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownMessage([] { portal::CreateScreenshotGrabber({}, 1500, 3000)->Grab(); }),
            "Canvas does not allow drawing (the desktop's question whether Vorn may take screenshots was not answered "
            "in 3 s)");
  waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));

  // A desktop whose portal never asks the user (wlroots', weston's): the
  // short wait all the same.
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownMessage([] { portal::CreateScreenshotGrabber({}, 1500, 0)->Grab(); }),
            "Canvas does not allow drawing (the desktop portal did not answer in 1.5 s)");
  waited = std::chrono::steady_clock::now() - started;
  EXPECT_LT(waited, std::chrono::milliseconds(2900));
}

TEST_F(PortalTest, NoPortalNoPicture) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorn-bus", 1);
  EXPECT_FALSE(portal::ScreenshotOffered());
  EXPECT_EQ(ThrownMessage([] { portal::CreateScreenshotGrabber({})->Grab(); }), "Canvas does not allow drawing");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A second screen at scale 2: the portal draws the whole desktop at that scale,
// so the primary screen (scale 1) is twice as many pixels in each direction in
// the picture; all of it is kept, at the primary's own 1920x1080 pixels.
TEST_F(PortalTest, ScreensAtSeveralScales) {
  WaylandSession session({.bar = false, .portal = true});
  ASSERT_TRUE(session.Ready());
  // The bus starts the portal on the first call, which may take a while on a busy machine.
  ASSERT_TRUE(WaitUntil(60000, [] { return portal::ScreenshotOffered(); }));
  session.Swaymsg({"create_output"});
  session.Swaymsg({"output", "HEADLESS-2", "resolution", "1280x720", "position", "1920", "0", "scale", "2", "bg",
                   "#993366", "solid_color"});
  session.Swaymsg({"output", "HEADLESS-1", "position", "0", "0"});
  ASSERT_TRUE(WaitUntil(
      60000, [&] { return session.ColourAt(1920 + 100, 100) == 0x993366 && session.ColourAt(100, 100) == 0x336699; }));
  const auto layout = [] { return portal::Layout{{0, 0, 1920, 1080}, {0, 0, 1920 + 640, 1080}, 1920, 1080}; };
  auto portal = portal::CreateScreenshotGrabber(layout);
  const Frame picture = portal->Grab();
  EXPECT_EQ(picture.width, 1920);
  EXPECT_EQ(picture.height, 1080);
  int others = 0;
  // Inside the edges, which the portal's scaling blends with what lies outside.
  for (int y = 4; y < picture.height - 4; y += 16)
    for (int x = 4; x < picture.width - 4; x += 16) {
      const std::uint8_t* p = picture.bgrx + picture.stride * y + std::size_t(x) * 4;
      others += !(p[0] == 0x99 && p[1] == 0x66 && p[2] == 0x33);
    }
  EXPECT_EQ(others, 0) << "the part kept is not all of the primary screen";
}
