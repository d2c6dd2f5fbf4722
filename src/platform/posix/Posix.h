#pragma once

// The services of POSIX systems with freedesktop conventions.
#include <functional>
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

// Runs work in a process of its own that outlives this one: in a session of
// its own, its standard streams on /dev/null and none of this process's other
// descriptors open, ended once work returns. Returns at once: true when that
// process runs; false when it cannot be made, or while this process runs more
// than one thread (work is then not run).
bool RunDetached(const std::function<void()>& work);

}  // namespace posix
