// Linux desktops with X11: XCB for the screen, the bell and the tray wait,
// D-Bus for StatusNotifierItem trays, POSIX and freedesktop for the rest.
#include "app/Services.h"

#include "platform/dbus/DBus.h"
#include "platform/posix/Posix.h"
#include "platform/x11/X11.h"

EntryServices CreateEntryServices() {
  return {posix::CreateTerminationSignals(), x11::CreateDisplay(), posix::CreateInstanceLock(),
          x11::CreateTrayHost(dbus::StatusNotifierHostPresent)};
}

MainFormPlatform CreateMainFormPlatform(const std::string& executablePath) {
  MainFormPlatform platform;
  platform.screen = x11::CreateScreenGrabber();
  platform.signal = x11::CreateCaptureSignal();
  platform.opener = posix::CreateDocumentOpener();
  platform.documents = posix::CreateDocumentsFolder();
  platform.drives = posix::CreateMountPoints();
  platform.executablePath = executablePath;
  return platform;
}
