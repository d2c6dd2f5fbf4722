#pragma once

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A fresh folder under the system's temporary folder, removed with everything
// in it; on every system the tests run on.
class TempDir {
public:
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() / ("vorn-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
#if !defined(_WIN32)
    // Open for other users, so tests can run parts as an unprivileged one.
    ::chmod(path_.c_str(), 0755);
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // A file system mounted inside (a desktop portal's, say) whose server has
    // gone cannot be read: it is passed over.
    std::filesystem::recursive_directory_iterator it(path_, std::filesystem::directory_options::skip_permission_denied,
                                                     ignored);
    for (; !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // The folder's path with a trailing separator, as destination texts hold it.
  std::string Folder() const { return path_.string() + char(std::filesystem::path::preferred_separator); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // How many names the folder holds.
  std::size_t Entries() const { return std::size_t(std::distance(std::filesystem::directory_iterator(path_), {})); }

private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For checks that run where gtest's macros do not reach (in a child process,
// as for AsUnprivilegedUser): whether actual is expected, and when not, what
// each was, said on standard error under the check's name.
template <typename Actual, typename Expected>
bool Same(const Actual& actual, const Expected& expected, const char* what) {
  if (actual == expected) return true;
  std::cerr << what << ": got \"" << actual << "\", expected \"" << expected << "\"\n";
  return false;
}

#if !defined(_WIN32)
// Runs check in a child process as the unprivileged user "nobody" when this
// process is root (root ignores file permissions); returns what check returned.
template <typename Check>
bool AsUnprivilegedUser(Check check) {
  if (::geteuid() != 0) return check();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Root's supplementary groups go too: a file of its group must not open.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs action with files limited to bytes (writes beyond fail as "File too
// large"), then lifts the limit again.
template <typename Action>
void WithFileSizeLimit(rlim_t bytes, Action action) {
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  action();
  ::setrlimit(RLIMIT_FSIZE, &old);
}
#endif
