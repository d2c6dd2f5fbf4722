// Windows: the design's own calls, through the win32 back ends. The tray, the
// display and the session's end are the Win32 UI's own business there.
#include "app/Services.h"

#include "platform/null/Null.h"
#include "platform/win32/Win32.h"

EntryServices CreateEntryServices() {
  return {null::CreateTerminationSignals(), null::CreateDisplay(),         win32::CreateInstanceLock(),
          null::CreateTrayHost(),           win32::CreateCaptureChannel(), ""};
}

MainFormPlatform CreateMainFormPlatform(const std::string& executablePath) {
  MainFormPlatform platform;
  platform.screen = win32::CreateScreenGrabber();
  platform.signal = win32::CreateCaptureSignal();
  platform.opener = win32::CreateDocumentOpener();
  platform.documents = win32::CreateDocumentsFolder();
  platform.drives = win32::CreateMountPoints();
  platform.executablePath = executablePath;
  return platform;
}
