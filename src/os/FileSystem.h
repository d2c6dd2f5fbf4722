#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Files and folders, one implementation per operating system. Every failure
// comes back as a std::error_code (empty on success). Every function that takes
// a path refuses one holding a NUL byte (invalid argument): the system would
// read it as a shorter path.
namespace os {

// True when path names something whose attributes can be read and that is not a folder.
bool IsExistingFile(const std::string& path);
bool IsExistingFolder(const std::string& path);

// Whether anything at all (a file, a folder, a dangling link) has that name:
// empty when something does, no_such_file_or_directory when nothing does,
// another error when the name cannot be looked up (too long, say).
std::error_code LookUpName(const std::string& path);

// The folder part of path with its trailing separator, or "" for a bare name.
std::string FolderPart(const std::string& path);

// The system's folder separator ("/", or a backslash on Windows).
char FolderSeparator();
// The root that path starts from, with its separator: "/" (always, on POSIX);
// on Windows a drive (C: and a backslash) or a share (two backslashes, server,
// backslash, share, backslash), "" when path names no root.
std::string RootPart(const std::string& path);
// Whether two absolute folder names name the same folder by their text, as the
// system compares names (byte for byte; on Windows without regard to case).
bool SameFolderName(const std::string& a, const std::string& b);
// path made absolute against the current folder (not normalised).
std::string AbsolutePath(const std::string& path);
// Whether path is absolute (on Windows: from a drive or a share, or from the
// current drive's root).
bool IsAbsolutePath(const std::string& path);

// The system's description of an error, without trailing blanks and full stops.
std::string ErrorText(std::error_code error);

bool IsAlreadyExists(std::error_code error);

// A new file that appears under its name only once it is complete: where the
// file system allows, it is written unnamed in the target's folder and given its
// name by Commit; elsewhere under a hidden temporary name (TempNames.h) that
// Commit renames without replacing anything. Where the file system can do
// neither, Commit reserves the name with an empty file created exclusively and
// renames the hidden file over that reservation. Either way an existing file
// is never touched. Unless committed, the file is removed again when the
// object goes.
class NewFile {
public:
  // Prepares the file for path. On failure IsOpen() is false and Error() says
  // why (file_exists when the name is already taken).
  explicit NewFile(const std::string& path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool IsOpen() const;
  std::error_code Error() const;
  // Writes all of data, retrying short writes.
  std::error_code WriteAll(const void* data, std::size_t size);
  // Gives the file its final name, path or another one in the same folder, and
  // closes it. file_exists when that name was taken meanwhile (the file is kept
  // for another try).
  std::error_code Commit(const std::string& path);

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a folder once, handing each entry's name to onEntry with whether it is
// a regular file (1), something else (0), or unknown without a look of its own
// (-1). False when the folder cannot be read.
bool ListFolder(const std::string& path, const std::function<void(std::string_view name, int kind)>& onEntry);

// Files that steer the program (its options, the desktop's folder settings)
// are a few hundred bytes; anything far larger is not read.
constexpr std::size_t kSettingsFileLimit = std::size_t(1) << 20;

// Reads the whole of path into text. Only regular files of at most maxSize
// bytes are read (too_large otherwise): a FIFO or device is never opened for
// reading, so nothing blocks.
std::error_code ReadWholeFile(const std::string& path, std::string& text, std::size_t maxSize = kSettingsFileLimit);

// The same, for a file whose contents decide where this user's data goes:
// it is read only when nobody else could have written it. On POSIX systems
// the file (and a symlink naming it) must belong to this user or to the
// superuser, and neither other users nor a group may write to it (the user's
// own private group, where groups are made per user, is the user); otherwise
// foreign_owner or open_to_others.
std::error_code ReadOwnFile(const std::string& path, std::string& text);

// Why a file was not read, beside the system's own errors.
enum class Refusal { foreign_owner = 1, open_to_others, too_large, not_a_plain_file };
std::error_code make_error_code(Refusal refusal);
bool IsRefusal(std::error_code error);

// Whether entry, a name in a folder, is a temporary file (TempNames.h) whose
// writer is gone; target gets the name the file was to become.
bool IsLeftoverTempFile(std::string_view entry, std::string& target);

// Removes the temporary files (TempNames.h) that writers of path killed
// mid-way left beside it; a live writer's stays.
void RemoveLeftoverTempFiles(const std::string& path);

// Removes path when it is a regular file (not a link, a folder or a device).
std::error_code RemoveRegularFile(const std::string& path);
// The same, only when the file is empty.
std::error_code RemoveEmptyFile(const std::string& path);

// Gives path the contents, all at once: a new file is written beside it and
// renamed over it, so a crash or a full disk leaves either the old file or the
// new one. The new file is private to this user until it has the final
// permissions, and its name cannot be guessed. An existing file keeps its permissions; a symlink is followed and
// its target replaced. Only regular files are replaced. A read-only file is
// refused even where the permissions would let this process write. When the
// folder refuses the new file, an existing file that may be written is
// rewritten in place instead. Temporary files that a killed writer left
// behind are removed.
std::error_code ReplaceContents(const std::string& path, const std::string& contents);

// Whether this user may create files in folder (the system's own answer for
// this process's rights; a read-only file system says no).
bool CanCreateIn(const std::string& folder);

// Makes path and the folders above it that are missing; those made are
// private to the user where the system has such modes.
std::error_code CreateFolders(const std::string& path);

// The process's current folder (absolute, without trailing "/" except at the
// root), or "" when it cannot be named (removed, say).
std::string CurrentFolder();

// Makes path the process's current folder.
std::error_code ChangeCurrentFolder(const std::string& path);

// The folder path names (absolute, or relative to the current folder) as the
// system names it: absolute, without "." and ".." (on POSIX systems also
// without symlinks), without a trailing separator except at a root. Fails
// when path is not a folder that can be entered.
std::error_code OpenableFolder(const std::string& path, std::string& name);

// The user's home folder, for "~" in typed paths; "" where the system has no
// such convention (Windows) or none is set.
std::string HomeFolder();

// The names of the folders directly inside path (not "." and ".."), unsorted;
// false when path cannot be read.
bool ListSubfolders(const std::string& path, std::vector<std::string>& names);

}  // namespace os

template <>
struct std::is_error_code_enum<os::Refusal> : std::true_type {};
