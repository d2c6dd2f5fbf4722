#include "platform/MountPoints.h"

#include "platform/posix/Posix.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// File systems that hold users' files; everything else (proc, sysfs, cgroup,
// devpts, tmpfs under /run and the like) is the system's own.
const std::set<std::string> kUserTypes = {"ext2",    "ext3",       "ext4",        "xfs",   "btrfs",   "zfs",  "f2fs",
                                          "jfs",     "reiserfs",   "vfat",        "msdos", "exfat",   "ntfs", "ntfs3",
                                          "fuseblk", "hfsplus",    "iso9660",     "udf",   "nfs",     "nfs4", "cifs",
                                          "smb3",    "fuse.sshfs", "fuse.rclone", "9p",    "virtiofs"};

// Mount points write spaces and the like as octal escapes, a space as \040.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

class MountTable : public MountPoints {
public:
  std::vector<std::string> UserMountPoints() const override {
    std::ifstream mounts("/proc/self/mounts");
    return posix::UserMountPointsIn({std::istreambuf_iterator<char>(mounts), std::istreambuf_iterator<char>()});
  }
};

}  // namespace

namespace posix {

std::vector<std::string> UserMountPointsIn(const std::string& table) {
  std::set<std::string> points = {"/"};
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    if (kUserTypes.count(type)) points.insert(Unescape(point));
  }
  return {points.begin(), points.end()};  // "/" sorts first
}

std::unique_ptr<MountPoints> CreateMountPoints() { return std::make_unique<MountTable>(); }

}  // namespace posix
