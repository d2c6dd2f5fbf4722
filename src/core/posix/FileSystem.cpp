/*
 * Does file work through POSIX calls and reports failures as errno numbers, with 0 for success, or
 * as false. A NewFile is opened by its constructor, filled by WriteAll and kept by Commit, while
 * Discard drops what was not committed. ReplaceFile instead fills a temporary file beside the
 * target and renames it over the target, after clearing the leftovers of dead writers. Both write
 * through WriteAllTo. Paths holding a NUL byte are turned away before they reach the system.
 */
#include "core/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace vornfs {

namespace {
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The folder part of path, with its trailing "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

int NameStatus(const std::string& path) {
  if (HasNul(path)) return EINVAL;
  struct stat st = {};
  // lstat looks at the link itself, so a dangling link still counts as a taken name.
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = CurrentFolder();
  if (cwd.empty()) return path;
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

bool IsAlreadyExists(int error) { return error == EEXIST; }

namespace {
// A write past the file-size limit must come back as EFBIG, not end the process.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}
}  // namespace

// Writes all of data to fd, retrying short writes; returns 0 or the error number.
static int WriteAllTo(int fd, const void* data, std::size_t size) {
  auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing could repeat for ever, so it is reported as a full disk.
    if (n == 0) return ENOSPC;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {
// Unnamed files are named through /proc; without it they cannot be, so the
// named way is taken from the start.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
}  // namespace

NewFile::NewFile(const std::string& path) {
  IgnoreFileSizeSignal();
  if (HasNul(path)) {
    error_ = EINVAL;
    return;
  }
  if (CanNameUnnamedFiles()) {
    const std::string folder = FolderOf(path);
    // O_TMPFILE makes a file without a name, so it vanishes if the process dies before Commit. It
    // is made in the target's folder because a hard link cannot cross file systems.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    // File systems without unnamed files say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
  }
  // O_EXCL makes open fail with EEXIST on a taken name, so createdAs_ is set only for a file made
  // here and Discard does not unlink one that was there before.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0)
    error_ = errno;
  else
    createdAs_ = path;
}

NewFile::~NewFile() { Discard(); }

// An unnamed file has an empty createdAs_ and goes with its descriptor; a named one must be
// unlinked as well. After a successful Commit fd_ is -1, so the destructor does nothing more.
void NewFile::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (!createdAs_.empty()) ::unlink(createdAs_.c_str());
}

int NewFile::WriteAll(const void* data, std::size_t size) { return WriteAllTo(fd_, data, size); }

int NewFile::Commit(const std::string& path) {
  if (fd_ < 0) return error_ ? error_ : EBADF;
  if (HasNul(path)) return EINVAL;
  if (unnamed_) {
    // linkat fails on an existing name, exactly as O_EXCL does.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A failure leaves the descriptor open, so Commit can be called again with another name.
    // AT_SYMLINK_FOLLOW is needed because the /proc entry is a link, and the file behind it is
    // what gets the name.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    ::close(fd_);
    fd_ = -1;
    return 0;
  }
  // Created under its name already; the name was exclusively ours.
  if (path != createdAs_) return EEXIST;
  const int result = ::close(fd_);
  fd_ = -1;
  // A write failure may surface only at close, so the file is removed again; EINTR is not taken as
  // one.
  if (result != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(createdAs_.c_str());
    return error;
  }
  return 0;
}

bool ListFolder(const std::string& path, const std::function<void(std::string_view name, int kind)>& onEntry) {
  if (HasNul(path)) return false;
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    // Links get -1 too, as only a further look tells what they point to. The name lies in memory
    // that readdir may reuse, so onEntry must copy it to keep it.
    const int kind = entry->d_type == DT_REG ? 1 : (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) ? -1 : 0;
    onEntry(entry->d_name, kind);
  }
  ::closedir(dir);
  return true;
}

void RemoveFile(const std::string& path) {
  if (!HasNul(path)) ::unlink(path.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  if (HasNul(path)) return false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  // Testing the open descriptor rather than the path makes sure that the file checked is the one
  // read. On this failure text is still untouched; after a failed read it holds a part.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

// Temporary files of ReplaceFile: ".<name>.<pid>.<counter>.tmp" beside the file.
std::string TempPrefix(const std::string& name) { return "." + name + "."; }

// The writer's process id of a temporary file's name, or 0 when the name is not one of ours.
pid_t TempOwner(const std::string& entry, const std::string& prefix) {
  // For the name a.ini, the entry .a.ini.1234.7.tmp leaves the middle 1234.7 and gives 1234. The
  // middle must be two groups of digits with one dot between, the first of at most 9 digits, so
  // that it fits a 32-bit pid_t.
  const std::string suffix = ".tmp";
  if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  const std::string middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  const auto dot = middle.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() ||
      middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos ||
      dot > 9)
    return 0;
  return static_cast<pid_t>(std::stol(middle.substr(0, dot)));
}

// Removes the temporary files that writers killed mid-way left behind: regular
// files named as ours whose process is gone.
void RemoveStaleTempFiles(const std::string& folder, const std::string& name) {
  const std::string prefix = TempPrefix(name);
  std::vector<std::string> stale;
  ListFolder(folder, [&](std::string_view entry, int kind) {
    const pid_t owner = TempOwner(std::string(entry), prefix);
    if (owner <= 0 || owner == ::getpid() || kind == 0) return;
    // Signal 0 only asks whether the process exists. EPERM means that it does, under another user,
    // so just ESRCH marks a file as stale.
    if (::kill(owner, 0) == 0 || errno != ESRCH) return;
    stale.push_back(folder + std::string(entry));
  });
  // Removal waits until the listing is over, so the folder does not change under readdir. lstat
  // settles the entries of unknown kind and spares links.
  for (const auto& path : stale) {
    struct stat st = {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

// The replacement where the folder takes no new file: the file itself is
// rewritten from its start and cut to the new length.
int RewriteInPlace(const std::string& target, const std::string& contents) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st = {};
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error == 0) error = WriteAllTo(fd, contents.data(), contents.size());
  // Without the cut a shorter text would keep the old tail: 10 bytes written over 25 would leave
  // 15 old ones.
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(contents.size())) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

}  // namespace

int ReplaceFile(const std::string& path, const std::string& contents) {
  if (HasNul(path)) return EINVAL;
  std::string target = path;
  struct stat st = {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // rename would replace the link itself, so its target is found first. A dangling link fails
    // here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return errno;
    target = real;
    std::free(real);
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // The superuser may pass access even on a read-only file, so the mode bits are tested too.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return EACCES;
  } else if (errno != ENOENT) {
    return errno;
  }

  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  RemoveStaleTempFiles(folder.empty() ? "./" : folder, name);
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file shares the target's folder because rename cannot cross file systems. A
    // name left by an earlier process with the same id gives EEXIST, and the next counter value is
    // tried.
    temp = folder + TempPrefix(name) + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      // A shared folder with one writable file in it: write the file itself.
      if (exists && (errno == EACCES || errno == EPERM)) return RewriteInPlace(target, contents);
      return errno;
    }
  }
  if (fd < 0) return EEXIST;

  IgnoreFileSizeSignal();
  int error = 0;
  if (exists) {
    if (::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
    // Giving a file to another owner usually needs privileges, so a failure here is let pass.
    [[maybe_unused]] int ignored = ::fchown(fd, st.st_uid, st.st_gid);
  }
  if (error == 0) error = WriteAllTo(fd, contents.data(), contents.size());
  // fsync comes before rename, so that after a crash the name does not stand for data that never
  // reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

std::string CurrentFolder() {
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return "";
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

int ChangeCurrentFolder(const std::string& path) {
  if (HasNul(path)) return EINVAL;
  return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

bool ListSubfolders(const std::string& path, std::vector<std::string>& names) {
  if (HasNul(path)) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  // The list is emptied only once the folder is open, so a failure to open it keeps the old names.
  names.clear();
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    // A link to a folder counts as a folder. The prefix is needed because the entry's name is
    // relative to path, not to the current folder.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) folder = IsExistingFolder(prefix + name);
    if (folder) names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace vornfs
