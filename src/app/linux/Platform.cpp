#include "app/linux/Platform.h"

#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"
#include "platform/x11/X11.h"

bool WaylandSession() {
  static const bool session = wayland::SessionAvailable();
  return session;
}

MainFormPlatform PlatformAround(std::unique_ptr<ScreenGrabber> screen, const std::string& executablePath) {
  const bool waylandSession = WaylandSession();
  MainFormPlatform platform;
  platform.screen = std::move(screen);
  platform.signal = waylandSession ? wayland::CreateCaptureSignal() : x11::CreateCaptureSignal();
  platform.opener = posix::CreateDocumentOpener();
  platform.documents = posix::CreateDocumentsFolder();
  platform.drives = posix::CreateMountPoints();
  platform.executablePath = executablePath;
  // Wayland's panels are StatusNotifierItem hosts; some (swaybar) only ask for the menu.
  platform.hostAsksForMenu = waylandSession;
  return platform;
}

std::unique_ptr<ScreenGrabber> CreateToolkitFreeScreenGrabber() {
  if (!WaylandSession()) return x11::CreateScreenGrabber();
  return wayland::CreateOfferedScreencopyGrabber([] { return wayland::FirstInOutputOrder(kPrimaryAnswerMs); });
}
