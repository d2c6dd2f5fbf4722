#include "os/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "os/TempNames.h"
#include "os/posix/UniqueFd.h"

namespace fs = std::filesystem;

namespace os {

namespace {

std::error_code Errno(int error) { return {error, std::generic_category()}; }
std::error_code LastError() { return Errno(errno); }

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The folder part of path, with its trailing "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A write past the file-size limit must come back as an error, not end the process.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::error_code WriteAllTo(int fd, const void* data, std::size_t size) {
  auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return Errno(ENOSPC);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Closes fd; a deferred write error (NFS, a full disk) comes back here.
std::error_code CloseChecked(UniqueFd& fd) {
  if (fd.Close() != 0 && errno != EINTR) return LastError();
  return {};
}

// Unnamed files are named through /proc; without it they cannot be, so the
// named way is taken from the start.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

bool IsExistingFile(const std::string& path) {
  struct stat st = {};
  return !HasNul(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsExistingFolder(const std::string& path) {
  struct stat st = {};
  return !HasNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::error_code LookUpName(const std::string& path) {
  if (HasNul(path)) return Errno(EINVAL);
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 ? std::error_code() : LastError();
}

std::string FolderPart(const std::string& path) { return FolderOf(path); }

char FolderSeparator() { return '/'; }

std::string RootPart(const std::string&) { return "/"; }

bool SameFolderName(const std::string& a, const std::string& b) { return a == b; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string AbsolutePath(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::string cwd = CurrentFolder();
  if (cwd.empty()) return path;
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

std::string ErrorText(std::error_code error) {
  std::string text = error.message();
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

bool IsAlreadyExists(std::error_code error) { return error == std::errc::file_exists; }

struct NewFile::State {
  UniqueFd fd;
  std::error_code error;
  bool unnamed = false;
  std::string temp;  // the hidden name it is written under, when not unnamed
};

namespace {

// The moves that give a named temporary file its final name without replacing
// anything: rename that refuses an existing name, else a second link (which
// fails on an existing name too) and the temporary name removed. Either says
// EINVAL, ENOSYS, ENOTSUP or EPERM where the file system has no such move.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM; }

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!Unsupported(errno)) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool IsEmptyRegularFile(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The last way where the file system has neither move: the name is reserved
// by an empty file created exclusively, and the finished file is renamed over
// that reservation. A writer killed in between leaves its hidden file, which
// names the number, and an empty numbered file: the next capture into the
// folder removes both. The hidden file is renamed first where it was written
// for another name, so that it always names the reservation. The file is closed
// before it is renamed: some FUSE file systems lose what an open file holds
// when it is moved.
//
// Some file systems (FAT through FUSE from fusefat 0.3 on) refuse a rename onto
// any existing name, so the picture cannot take the reservation's place. There
// nothing can be replaced at all, so the reservation is removed (only if it is
// still an empty regular file: no other writer removes it, since our hidden
// file names it and we are alive) and the rename is made again. Between the two
// the name is free: a writer that takes it then (another copy's reservation, or
// any program's file) keeps it, because the second rename cannot replace it
// either and fails with EEXIST; the picture, still whole under its hidden name,
// is opened again and goes to the next number like any picture whose name was
// taken meanwhile. So the name is never overwritten and never shows a part of a
// picture, whoever comes in between.
int ReplaceReservation(UniqueFd& fd, std::string& temp, const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  if (unsigned long owner = 0; TempFileTarget(temp.substr(folder.size()), owner) != name) {
    const std::string renamed = folder + TempFileName(name, static_cast<unsigned long>(::getpid()));
    if (::rename(temp.c_str(), renamed.c_str()) != 0) return errno;
    temp = renamed;
  }
  UniqueFd reservation(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!reservation) return errno;
  reservation.Reset();
  int error = fd.Close() == 0 || errno == EINTR ? 0 : errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error == EEXIST && IsEmptyRegularFile(path) && ::unlink(path.c_str()) == 0) {
    // The reservation is gone: from here on the name is not ours to remove.
    if (::rename(temp.c_str(), path.c_str()) == 0) {
      temp.clear();
      return 0;
    }
    error = errno;
    if (error == EEXIST) {
      fd = UniqueFd(::open(temp.c_str(), O_RDWR | O_CLOEXEC));
      if (fd) return EEXIST;
      error = errno;
    }
    ::unlink(temp.c_str());
    temp.clear();
    return error;
  }
  if (error) {
    if (IsEmptyRegularFile(path)) ::unlink(path.c_str());
    ::unlink(temp.c_str());
  }
  temp.clear();
  return error;
}

}  // namespace

NewFile::NewFile(const std::string& path) : state_(std::make_unique<State>()) {
  IgnoreFileSizeSignal();
  State& s = *state_;
  if (HasNul(path)) {
    s.error = Errno(EINVAL);
    return;
  }
  const std::string folder = FolderOf(path);
  if (CanNameUnnamedFiles()) {
    s.fd = UniqueFd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (s.fd) {
      s.unnamed = true;
      return;
    }
    // File systems without unnamed files say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      s.error = LastError();
      return;
    }
  }
  const std::string name = path.substr(folder.size());
  for (int attempt = 0; attempt < 100 && !s.fd; ++attempt) {
    s.temp = folder + TempFileName(name, static_cast<unsigned long>(::getpid()));
    s.fd = UniqueFd(::open(s.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!s.fd && errno != EEXIST) break;
  }
  if (!s.fd) {
    s.error = LastError();
    s.temp.clear();
  }
}

NewFile::~NewFile() {
  State& s = *state_;
  if (!s.fd) return;
  s.fd.Reset();
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
}

bool NewFile::IsOpen() const { return bool(state_->fd); }

std::error_code NewFile::Error() const { return state_->error; }

std::error_code NewFile::WriteAll(const void* data, std::size_t size) {
  return WriteAllTo(state_->fd.Get(), data, size);
}

std::error_code NewFile::Commit(const std::string& path) {
  State& s = *state_;
  if (!s.fd) return s.error ? s.error : Errno(EBADF);
  if (HasNul(path)) return Errno(EINVAL);
  if (s.unnamed) {
    // linkat fails on an existing name, exactly as O_EXCL does.
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return LastError();
    s.fd.Reset();
    return {};
  }
  // All of it must be on its way to the disk before it has its name.
  if (::fsync(s.fd.Get()) != 0 && errno != EINVAL) return LastError();
  const int moved = MoveWithoutReplacing(s.temp, path);
  if (moved == 0) {
    s.temp.clear();
    return CloseChecked(s.fd);
  }
  if (!Unsupported(moved)) return Errno(moved);
  return Errno(ReplaceReservation(s.fd, s.temp, path));
}

bool ListFolder(const std::string& path, const std::function<void(std::string_view name, int kind)>& onEntry) {
  if (HasNul(path)) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.empty() ? "." : path.c_str()), ::closedir);
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const int kind = entry->d_type == DT_REG ? 1 : (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) ? -1 : 0;
    onEntry(entry->d_name, kind);
  }
  return true;
}

namespace {

// Whether a file of owner uid and group gid counts as this user's own: the
// user's or the superuser's, and where group members may write to it, a group
// made for this user alone (named after the user, with nobody else in it).
bool IsOwnersGroup(gid_t gid) {
  if (gid != ::getegid()) return false;
  const passwd* user = ::getpwuid(::geteuid());
  if (!user || user->pw_gid != gid) return false;
  const std::string userName = user->pw_name;
  const group* g = ::getgrgid(gid);
  if (!g || userName != g->gr_name) return false;
  for (char** member = g->gr_mem; member && *member; ++member)
    if (userName != *member) return false;
  return true;
}

bool TrustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::error_code CheckOwn(const struct stat& st) {
  if (!TrustedOwner(st.st_uid)) return Refusal::foreign_owner;
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !IsOwnersGroup(st.st_gid))) return Refusal::open_to_others;
  return {};
}

std::error_code ReadFile(const std::string& path, std::string& text, std::size_t maxSize, bool ownOnly) {
  if (HasNul(path)) return Errno(EINVAL);
  if (ownOnly) {
    // A link planted by someone else is not followed.
    struct stat link = {};
    if (::lstat(path.c_str(), &link) != 0) return LastError();
    if (S_ISLNK(link.st_mode) && !TrustedOwner(link.st_uid)) return Refusal::foreign_owner;
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return LastError();
  struct stat st = {};
  if (::fstat(fd.Get(), &st) != 0) return LastError();
  // A FIFO or device is never read: it could block, or never end.
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? Errno(EISDIR) : make_error_code(Refusal::not_a_plain_file);
  if (ownOnly)
    if (const std::error_code error = CheckOwn(st)) return error;
  if (static_cast<std::uintmax_t>(st.st_size) > maxSize) return Refusal::too_large;
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return {};
    // It may grow while it is read.
    if (text.size() + static_cast<std::size_t>(n) > maxSize) return Refusal::too_large;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::error_code ReadWholeFile(const std::string& path, std::string& text, std::size_t maxSize) {
  return ReadFile(path, text, maxSize, false);
}

std::error_code ReadOwnFile(const std::string& path, std::string& text) {
  return ReadFile(path, text, kSettingsFileLimit, true);
}

bool IsLeftoverTempFile(std::string_view entry, std::string& target) {
  unsigned long owner = 0;
  target = TempFileTarget(entry, owner);
  const auto pid = static_cast<pid_t>(owner);
  if (target.empty() || pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

namespace {

std::error_code RemoveFile(const std::string& path, bool emptyOnly) {
  if (HasNul(path)) return Errno(EINVAL);
  struct stat st = {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return Errno(EINVAL);
  if (emptyOnly && st.st_size != 0) return Errno(ENOTEMPTY);
  return ::unlink(path.c_str()) == 0 ? std::error_code() : LastError();
}

}  // namespace

std::error_code RemoveRegularFile(const std::string& path) { return RemoveFile(path, false); }

std::error_code RemoveEmptyFile(const std::string& path) { return RemoveFile(path, true); }

namespace {

// The permissions a new file gets from the process's file mode mask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The replacement where the folder takes no new file: the file itself is
// rewritten from its start and cut to the new length.
std::error_code RewriteInPlace(const std::string& target, const std::string& contents) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return LastError();
  struct stat st = {};
  if (::fstat(fd.Get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return Errno(EINVAL);
  if (const std::error_code error = WriteAllTo(fd.Get(), contents.data(), contents.size())) return error;
  if (::ftruncate(fd.Get(), static_cast<off_t>(contents.size())) != 0 || ::fsync(fd.Get()) != 0) return LastError();
  return CloseChecked(fd);
}

}  // namespace

// Regular files named as ours whose process is gone.
void RemoveLeftoverTempFiles(const std::string& path) {
  if (HasNul(path)) return;
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  const std::string listed = folder.empty() ? "./" : folder;
  std::vector<std::string> stale;
  ListFolder(listed, [&](std::string_view entry, int kind) {
    std::string target;
    if (kind != 0 && IsLeftoverTempFile(entry, target) && target == name) stale.push_back(listed + std::string(entry));
  });
  for (const auto& file : stale) RemoveRegularFile(file);
}

std::error_code ReplaceContents(const std::string& path, const std::string& contents) {
  if (HasNul(path)) return Errno(EINVAL);
  std::string target = path;
  struct stat st = {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return LastError();
    target = real;
    std::free(real);
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return Errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return Errno(EACCES);
  } else if (errno != ENOENT) {
    return LastError();
  }

  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  RemoveLeftoverTempFiles(target);
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    temp = folder + TempFileName(name, static_cast<unsigned long>(::getpid()));
    // Nobody else may open it before it has the old file's permissions.
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) {
      // A shared folder with one writable file in it: write the file itself.
      if (exists && (errno == EACCES || errno == EPERM)) return RewriteInPlace(target, contents);
      return LastError();
    }
  }
  if (!fd) return Errno(EEXIST);

  IgnoreFileSizeSignal();
  std::error_code error;
  if (exists) {
    [[maybe_unused]] int ignored = ::fchown(fd.Get(), st.st_uid, st.st_gid);
    if (::fchmod(fd.Get(), st.st_mode & 07777) != 0) error = LastError();
  } else if (::fchmod(fd.Get(), NewFileMode()) != 0) {
    error = LastError();
  }
  if (!error) error = WriteAllTo(fd.Get(), contents.data(), contents.size());
  if (!error && ::fsync(fd.Get()) != 0) error = LastError();
  if (const std::error_code closed = CloseChecked(fd); !error) error = closed;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = LastError();
  if (error) ::unlink(temp.c_str());
  return error;
}

bool CanCreateIn(const std::string& folder) {
  return !HasNul(folder) && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

std::error_code CreateFolders(const std::string& path) {
  if (HasNul(path)) return Errno(EINVAL);
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  return IsExistingFolder(path) ? std::error_code() : Errno(ENOTDIR);
}

std::string CurrentFolder() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  return error ? std::string() : cwd.string();
}

std::error_code ChangeCurrentFolder(const std::string& path) {
  if (HasNul(path)) return Errno(EINVAL);
  std::error_code error;
  fs::current_path(path, error);
  return error;
}

std::error_code OpenableFolder(const std::string& path, std::string& name) {
  if (HasNul(path)) return Errno(EINVAL);
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.empty() ? "." : path.c_str(), nullptr), std::free);
  if (!real) return LastError();
  struct stat st = {};
  if (::stat(real.get(), &st) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) return Errno(ENOTDIR);
  // Entering a folder takes the right to search it, as chdir does.
  if (::access(real.get(), X_OK) != 0) return LastError();
  name = real.get();
  return {};
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  const passwd* user = ::getpwuid(::geteuid());
  return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "";
}

bool ListSubfolders(const std::string& path, std::vector<std::string>& names) {
  if (HasNul(path)) return false;
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return false;
  names.clear();
  // Links to folders count as folders; an entry that cannot be looked at does not.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    std::error_code ignored;
    if (it->is_directory(ignored)) names.push_back(it->path().filename().string());
  }
  return !error;
}

}  // namespace os
