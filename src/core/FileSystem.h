#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The few file operations the core needs, one implementation per platform.
namespace vornfs {

// True when path names something whose attributes can be read and that is not a folder.
bool IsExistingFile(const std::string& path);
bool IsExistingFolder(const std::string& path);

// path made absolute against the current folder (not normalised).
std::string AbsolutePath(const std::string& path);

// The system's description of an error number, without trailing blanks and full stops.
std::string ErrorText(int error);

bool IsAlreadyExists(int error);

// A file this process created; it is never one that existed before.
class NewFile {
public:
  // Creates path exclusively, for reading and writing, not inherited by children.
  // On failure IsOpen() is false and Error() says why.
  explicit NewFile(const std::string& path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }
  // Writes all of data, retrying short writes; returns 0 or the error number.
  int WriteAll(const void* data, std::size_t size);
  // Closes the file; returns 0 or the error number (a deferred write error, say).
  int Close();

private:
  int fd_ = -1;
  int error_ = 0;
};

void RemoveFile(const std::string& path);

// Reads the whole of path into text; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// Gives path the contents, all at once: a new file is written beside it and
// renamed over it, so a crash or a full disk leaves either the old file or the
// new one. An existing file keeps its permissions; a symlink is followed and
// its target replaced. A read-only file is refused even where the permissions
// would let this process write. Returns 0 or the error number.
int ReplaceFile(const std::string& path, const std::string& contents);

// The process's current folder (absolute, without trailing "/" except at the
// root), or "" when it cannot be named (removed, say).
std::string CurrentFolder();

// Makes path the process's current folder; returns 0 or the error number.
int ChangeCurrentFolder(const std::string& path);

// The names of the folders directly inside path (not "." and ".."), unsorted;
// false when path cannot be read.
bool ListSubfolders(const std::string& path, std::vector<std::string>& names);

}  // namespace vornfs
