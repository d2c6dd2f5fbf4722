#pragma once

// File systems mounted for one test: without unnamed temporary files, a FUSE
// view of a fresh folder (bindfs), a FAT image on a loop device, and a FAT
// image through FUSE (fusefat: no hard links, no rename that refuses to
// replace); and a small ext4 image on a loop device, to be filled up. Mounting needs root and, for the kernel's FAT, a
// kernel that has it; where it cannot be done, Folder() is empty and Why() says so.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Process.h"
#include "TempDir.h"

class TestMount {
public:
  enum Kind { Fuse, Fat, FuseFat, Ext4 };

  explicit TestMount(Kind kind) {
    namespace fs = std::filesystem;
    fs::create_directory(dir_ / "mnt");
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    int code = -1;
    if (kind == Fuse) {
      fs::create_directory(dir_ / "source");
      RunOutput({"bindfs", dir_ / "source", dir_ / "mnt"}, 10000, &code);
    } else if (kind == Ext4) {
      RunOutput({"truncate", "-s", "8M", dir_ / "ext4.img"}, 10000, &code);
      if (code == 0) RunOutput({"mkfs.ext4", "-q", "-F", dir_ / "ext4.img"}, 10000, &code);
      if (code == 0) RunOutput({"mount", "-o", "loop", dir_ / "ext4.img", dir_ / "mnt"}, 10000, &code);
    } else {
      RunOutput({"truncate", "-s", "32M", dir_ / "fat.img"}, 10000, &code);
      if (code == 0) RunOutput({"mkfs.vfat", dir_ / "fat.img"}, 10000, &code);
      if (code == 0 && kind == Fat) RunOutput({"mount", "-o", "loop", dir_ / "fat.img", dir_ / "mnt"}, 10000, &code);
      if (code == 0 && kind == FuseFat)
        RunOutput({"fusefat", "-o", "rw+", dir_ / "fat.img", dir_ / "mnt"}, 10000, &code);
    }
    if (code != 0) {
      why_ = kind == Fat    ? "no FAT file system in this kernel"
             : kind == Ext4 ? "no ext4 image could be mounted (no loop device here?)"
                            : "FUSE could not mount (no FUSE here?)";
      return;
    }
    mounted_ = true;
  }
  ~TestMount() {
    if (mounted_) ::umount2((dir_ / "mnt").c_str(), MNT_DETACH);
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  // The mounted folder with a trailing "/", or "".
  std::string Folder() const { return mounted_ ? dir_ / "mnt/" : ""; }
  const std::string& Why() const { return why_; }

private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};
