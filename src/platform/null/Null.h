#pragma once

// Services for a platform that lacks them: each reports "not available" in its
// own plain way and never fails otherwise. Tests use them, and so does a build
// for a platform without a back end of its own for a service.
#include <memory>

class CaptureChannel;
class CaptureSignal;
class DesktopDisplay;
class DocumentOpener;
class DocumentsFolder;
class InstanceLock;
class MountPoints;
class ScreenGrabber;
class TerminationSignals;
class TrayHost;

namespace null {

// Every grab fails with "Canvas does not allow drawing".
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();
// No beep, no light.
std::unique_ptr<CaptureSignal> CreateCaptureSignal();
// No sessions to tell apart: every claim succeeds.
std::unique_ptr<InstanceLock> CreateInstanceLock();
// Nothing opens.
std::unique_ptr<DocumentOpener> CreateDocumentOpener();
// No documents folder: "".
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder();
// No drives.
std::unique_ptr<MountPoints> CreateMountPoints();
// No tray ever comes: the wait times out at once.
std::unique_ptr<TrayHost> CreateTrayHost();
// Requests to end are not caught; none is ever seen.
std::unique_ptr<TerminationSignals> CreateTerminationSignals();
// Nobody to ask, nothing asks: no copy ever seems to run.
std::unique_ptr<CaptureChannel> CreateCaptureChannel();
// No display.
std::unique_ptr<DesktopDisplay> CreateDisplay();

}  // namespace null
