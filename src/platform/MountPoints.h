#pragma once

#include <string>
#include <vector>

// The drives of the folder chooser.
class MountPoints {
public:
  virtual ~MountPoints() = default;
  // The mounted file systems a user would pick folders from: the root, disks,
  // removable media and network shares; not the system's pseudo file systems.
  // Sorted, the root first.
  virtual std::vector<std::string> UserMountPoints() const = 0;
  // The name the user gave the volume at point (a disk's label); "" for none.
  virtual std::string Label(const std::string& point) const {
    (void)point;
    return "";
  }
};
