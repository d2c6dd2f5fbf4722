#pragma once

// The services of POSIX systems with freedesktop conventions.
#include <memory>
#include <string>
#include <vector>

class DocumentOpener;
class DocumentsFolder;
class InstanceLock;
class MountPoints;
class TerminationSignals;

namespace posix {

// flock on a file in the user's private runtime folder.
std::unique_ptr<InstanceLock> CreateInstanceLock();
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

}  // namespace posix
