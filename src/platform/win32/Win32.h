#pragma once

// The services of Windows, through the calls the design names.
#include <memory>
#include <string>

class CaptureChannel;
class CaptureSignal;
class DocumentOpener;
class DocumentsFolder;
class InstanceLock;
class MountPoints;
class ScreenGrabber;

namespace win32 {

// The primary screen through GetDC(NULL) and BitBlt into a reused DIB section.
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();
// A named mutex in the session's namespace (CreateMutexA).
std::unique_ptr<InstanceLock> CreateInstanceLock();
// MessageBeep and two Scroll Lock presses through keybd_event.
std::unique_ptr<CaptureSignal> CreateCaptureSignal();
// ShellExecuteA with the verb "open".
std::unique_ptr<DocumentOpener> CreateDocumentOpener();
// The shell's personal folder (CSIDL_PERSONAL).
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder();
// The logical drives (GetLogicalDriveStringsA).
std::unique_ptr<MountPoints> CreateMountPoints();
// A named pipe of this user and session (CreateNamedPipeW).
std::unique_ptr<CaptureChannel> CreateCaptureChannel();
// The full path of the running executable, as the system names it.
std::string ExecutablePath();

}  // namespace win32
