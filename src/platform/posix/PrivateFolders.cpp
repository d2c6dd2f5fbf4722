/*
 * Works out which paths a session's files may have, at most one in the runtime folder and one in
 * the home. SessionFiles tests both folders with the same ownership and permission check and
 * builds a path for each that passes. A refusal in the home becomes the caller's problem only when
 * no path is left.
 */
#include "platform/posix/PrivateFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "os/FileSystem.h"

namespace {

// lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0755 passes, 0775 does
// not: others may read but not write.
bool IsPrivateFolder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A relative path counts as unset, since it would depend on the working folder.
  return value && value[0] == '/' ? value : "";
}

std::string RuntimeFolder() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && IsPrivateFolder(runtime) ? runtime : "";
}

// The folder in the home, or "" with problem saying why there is none.
std::string StateFolder(bool create, std::string& problem) {
  std::string state = Env("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = Env("HOME");
    if (home.empty()) {
      problem = "neither XDG_RUNTIME_DIR nor HOME names a private folder for the instance lock";
      return "";
    }
    state = home + "/.local/state";
  }
  const std::string folder = state + "/vorn";
  if (create) os::CreateFolders(folder);
  if (IsPrivateFolder(folder)) return folder;
  problem = "the folder for the instance lock, " + folder +
            ", is missing, is a link, belongs to another user or is open to others";
  return "";
}

std::string HostName() {
  char name[256] = {};
  // The zeroed last byte keeps a cut-off name terminated. A slash would change the path, so such a
  // name is left out.
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0] || std::strchr(name, '/')) return "";
  return name;
}

}  // namespace

namespace posix {

std::vector<std::string> SessionFiles(const std::string& stem, const std::string& extension, std::string& problem,
                                      bool create) {
  std::string stateProblem;
  const std::string runtime = RuntimeFolder();
  const std::string state = StateFolder(create, stateProblem);
  std::vector<std::string> files;
  if (!runtime.empty()) files.push_back(runtime + "/" + stem + extension);
  const std::string host = HostName();
  if (!state.empty()) files.push_back(state + "/" + stem + (host.empty() ? "" : "." + host) + extension);
  if (files.empty()) problem = stateProblem;
  return files;
}

}  // namespace posix
