// Linux desktops: Wayland sessions through the compositor's own screen copy and
// StatusNotifierItem trays; X11 desktops through XCB; D-Bus for StatusNotifierItem
// trays, POSIX and freedesktop for the rest.
#include "app/Services.h"

#include "app/linux/Platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <memory>

#include "platform/dbus/DBus.h"
#include "platform/gnome/Gnome.h"
#include "platform/kwin/KWin.h"
#include "platform/null/Null.h"
#include "platform/portal/Portal.h"
#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

EntryServices CreateEntryServices() {
  if (WaylandSession())
    // The toolkit's own Wayland platform, and XWayland only where it is missing.
    return {posix::CreateTerminationSignals(), wayland::CreateDisplay(),
            posix::CreateInstanceLock(),       dbus::CreateTrayHost(),
            posix::CreateCaptureChannel(),     "wayland;xcb"};
  return {posix::CreateTerminationSignals(), x11::CreateDisplay(),
          posix::CreateInstanceLock(),       x11::CreateTrayHost(dbus::StatusNotifierHostPresent),
          posix::CreateCaptureChannel(),     ""};
}

namespace {

// The toolkit's screen of that name, or its primary screen.
const QScreen* ScreenNamed(const std::string& name) {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->name().toStdString() == name) return screen;
  return QGuiApplication::primaryScreen();
}

std::string ToolkitPrimary() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->name().toStdString() : std::string();
}

// How long the desktop portal may take for a picture, and the user to answer
// the desktop's question the first time. GNOME's draws the whole desktop, at
// the largest scale of its screens, and writes it as PNG: seconds where
// screens have several scales.
constexpr int kPortalAnswerMs = 5000;
constexpr int kGnomePortalAnswerMs = 15000;
constexpr int kUserAnswerMs = 60000;

// Where a Wayland desktop says which screen is primary: GNOME's and KDE
// Plasma's own choice where they make one (the toolkit takes the first output
// announced), else the toolkit's. Which desktop it is, is found out once (the
// compositor stays); the answer is asked at each capture (screens come and go),
// GNOME's once it has said that they changed.
struct DesktopPrimary {
  std::function<std::optional<gnome::Monitors>()> gnomeMonitors = gnome::FollowMonitors();
  bool gnome = bool(gnomeMonitors());
  bool kde = !gnome && !wayland::FirstInOutputOrder(kPrimaryAnswerMs).empty();

  std::string Name() const {
    if (gnome)
      if (auto monitors = gnomeMonitors()) return monitors->primaryName;
    if (kde) {
      std::string first = wayland::FirstInOutputOrder(kPrimaryAnswerMs);
      if (!first.empty()) return first;
    }
    return ToolkitPrimary();
  }
  // The primary screen within the whole desktop, as the desktop lays the screens out.
  portal::Layout Layout() const {
    if (gnome)
      if (auto monitors = gnomeMonitors()) return monitors->layout;
    const QScreen* primary = ScreenNamed(Name());
    if (!primary) return {};
    auto crop = [](const QRect& r) { return portal::Crop{r.x(), r.y(), r.width(), r.height()}; };
    // Its own pixels are its mode's, as the compositor tells them: the
    // toolkit's ratio may be rounded to a whole number (Qt 6.4 says 2 at a
    // scale of 1.25), which would blow the picture up.
    const wayland::PixelSize pixels = wayland::OutputPixelSize(primary->name().toStdString(), kPrimaryAnswerMs);
    return {crop(primary->geometry()), crop(primary->virtualGeometry()), pixels.width, pixels.height};
  }
};

// In a Wayland session the picture comes from the compositor (its own screen
// copy; KWin's screenshot service where KWin lets Vorn use it; else the desktop
// portal), never from XWayland's root window, which is black.
std::unique_ptr<ScreenGrabber> CreateScreenGrabber(bool waylandSession) {
  if (!waylandSession) return x11::CreateScreenGrabber();
  const auto desktop = std::make_shared<const DesktopPrimary>();
  auto primary = [desktop] { return desktop->Name(); };
  if (auto screencopy = wayland::CreateOfferedScreencopyGrabber(primary)) return screencopy;
  // Only GNOME's portal asks the user before the first picture (and so may
  // take a person's time to answer); the others answer by themselves.
  auto portalGrabber = portal::CreateScreenshotGrabber([desktop] { return desktop->Layout(); },
                                                       desktop->gnome ? kGnomePortalAnswerMs : kPortalAnswerMs,
                                                       desktop->gnome ? kUserAnswerMs : 0);
  if (kwin::ScreenShotOffered()) return kwin::CreateScreenShotGrabber(primary, std::move(portalGrabber));
  return portalGrabber;
}

}  // namespace

MainFormPlatform CreateMainFormPlatform(const std::string& executablePath) {
  MainFormPlatform platform = PlatformAround(CreateScreenGrabber(WaylandSession()), executablePath);
  platform.hostReportsDoubleClicks = dbus::StatusNotifierHostReportsDoubleClicks;
  return platform;
}
