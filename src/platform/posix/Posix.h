#pragma once

// The services of POSIX systems with freedesktop conventions.
#include <memory>
#include <string>
#include <vector>

class CaptureChannel;
class DesktopDisplay;
class DocumentOpener;
class DocumentsFolder;
class InstanceLock;
class MountPoints;
class TerminationSignals;

namespace posix {

// flock on a file in the user's private runtime folder.
std::unique_ptr<InstanceLock> CreateInstanceLock();
// A Unix socket beside the instance lock.
std::unique_ptr<CaptureChannel> CreateCaptureChannel();
// SIGTERM, SIGHUP and SIGINT.
std::unique_ptr<TerminationSignals> CreateTerminationSignals();
// xdg-open, started without a shell.
std::unique_ptr<DocumentOpener> CreateDocumentOpener();
// XDG_DOCUMENTS_DIR as xdg-user-dir names it.
std::unique_ptr<DocumentsFolder> CreateDocumentsFolder();
// The mount table of the process.
std::unique_ptr<MountPoints> CreateMountPoints();

// The user's mount points in a mount table's text (/proc/self/mounts).
std::vector<std::string> UserMountPointsIn(const std::string& table);

// Whether the other end of a connection's socket has gone, waiting up to
// waitMs for that. Safe in a signal handler.
bool PeerGone(int fd, int waitMs);
// Crashes and aborts that come once display is lost end the process through
// os::EndProcess; any other crash stays a crash. A write to a broken
// connection fails instead of killing the process. display must outlive the
// process's use of it.
void EndCrashesAfterLoss(const DesktopDisplay& display);

}  // namespace posix
