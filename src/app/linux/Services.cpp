// Linux desktops: Wayland sessions through the compositor's own screen copy and
// StatusNotifierItem trays; X11 desktops through XCB; D-Bus for StatusNotifierItem
// trays, POSIX and freedesktop for the rest.
#include "app/Services.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/dbus/DBus.h"
#include "platform/null/Null.h"
#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

EntryServices CreateEntryServices() {
  if (wayland::SessionAvailable())
    // The toolkit's own Wayland platform, and XWayland only where it is missing.
    return {posix::CreateTerminationSignals(), wayland::CreateDisplay(), posix::CreateInstanceLock(),
            dbus::CreateTrayHost(), "wayland;xcb"};
  return {posix::CreateTerminationSignals(), x11::CreateDisplay(), posix::CreateInstanceLock(),
          x11::CreateTrayHost(dbus::StatusNotifierHostPresent), ""};
}

namespace {

// In a Wayland session the picture comes from the compositor, never from
// XWayland's root window, which is black.
std::unique_ptr<ScreenGrabber> CreateScreenGrabber(bool waylandSession) {
  if (!waylandSession) return x11::CreateScreenGrabber();
  if (wayland::ScreencopyAvailable()) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return wayland::CreateScreencopyGrabber(primary ? primary->name().toStdString() : std::string());
  }
  return null::CreateScreenGrabber();
}

}  // namespace

MainFormPlatform CreateMainFormPlatform(const std::string& executablePath) {
  const bool waylandSession = wayland::SessionAvailable();
  MainFormPlatform platform;
  platform.screen = CreateScreenGrabber(waylandSession);
  platform.signal = waylandSession ? wayland::CreateCaptureSignal() : x11::CreateCaptureSignal();
  platform.opener = posix::CreateDocumentOpener();
  platform.documents = posix::CreateDocumentsFolder();
  platform.drives = posix::CreateMountPoints();
  platform.executablePath = executablePath;
  return platform;
}
