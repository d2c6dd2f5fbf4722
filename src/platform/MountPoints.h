#pragma once

#include <string>
#include <vector>

// The mounted file systems a user would pick folders from: the root, disks,
// removable media and network shares; not the system's pseudo file systems.
// Sorted, the root first.
std::vector<std::string> UserMountPoints();
