// Linux desktops: Wayland sessions through the compositor's own screen copy and
// StatusNotifierItem trays; X11 desktops through XCB; D-Bus for StatusNotifierItem
// trays, POSIX and freedesktop for the rest.
#include "app/Services.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "platform/dbus/DBus.h"
#include "platform/null/Null.h"
#include "platform/portal/Portal.h"
#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

namespace {

// Asked once: the entry and the main window both need to know.
bool WaylandSession() {
  static const bool session = wayland::SessionAvailable();
  return session;
}

}  // namespace

EntryServices CreateEntryServices() {
  if (WaylandSession())
    // The toolkit's own Wayland platform, and XWayland only where it is missing.
    return {posix::CreateTerminationSignals(), wayland::CreateDisplay(), posix::CreateInstanceLock(),
            dbus::CreateTrayHost(), "wayland;xcb"};
  return {posix::CreateTerminationSignals(), x11::CreateDisplay(), posix::CreateInstanceLock(),
          x11::CreateTrayHost(dbus::StatusNotifierHostPresent), ""};
}

namespace {

// The primary screen within the whole desktop, as the toolkit lays the screens out.
portal::Layout ScreenLayout() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return {};
  auto crop = [](const QRect& r) { return portal::Crop{r.x(), r.y(), r.width(), r.height()}; };
  return {crop(primary->geometry()), crop(primary->virtualGeometry())};
}

// In a Wayland session the picture comes from the compositor (its own screen
// copy, else the desktop portal), never from XWayland's root window, which is
// black.
std::unique_ptr<ScreenGrabber> CreateScreenGrabber(bool waylandSession) {
  if (!waylandSession) return x11::CreateScreenGrabber();
  {
    // The toolkit's primary screen at the time of each capture: outputs come and go.
    auto primaryName = [] {
      const QScreen* primary = QGuiApplication::primaryScreen();
      return primary ? primary->name().toStdString() : std::string();
    };
    if (auto screencopy = wayland::CreateOfferedScreencopyGrabber(primaryName)) return screencopy;
  }
  return portal::CreateScreenshotGrabber(ScreenLayout);
}

}  // namespace

MainFormPlatform CreateMainFormPlatform(const std::string& executablePath) {
  const bool waylandSession = WaylandSession();
  MainFormPlatform platform;
  platform.screen = CreateScreenGrabber(waylandSession);
  platform.signal = waylandSession ? wayland::CreateCaptureSignal() : x11::CreateCaptureSignal();
  platform.opener = posix::CreateDocumentOpener();
  platform.documents = posix::CreateDocumentsFolder();
  platform.drives = posix::CreateMountPoints();
  platform.executablePath = executablePath;
  platform.hostReportsDoubleClicks = dbus::StatusNotifierHostReportsDoubleClicks;
  // Wayland's panels are StatusNotifierItem hosts; some (swaybar) only ask for the menu.
  platform.hostAsksForMenu = waylandSession;
  return platform;
}
