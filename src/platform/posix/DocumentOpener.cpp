#include "platform/DocumentOpener.h"

#include "platform/posix/Posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

extern char** environ;

namespace {

std::string InFolder(const std::string& file, const std::string& folder) {
  return (!file.empty() && file[0] == '/') ? file : folder + file;
}

// Runs xdg-open directly (no shell), with its standard streams on /dev/null and
// its working folder set to the document's folder; -1 when it cannot be started.
pid_t StartXdgOpen(const std::string& path, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The viewer gets its own session, so it outlives us and our terminal quietly.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// A short-lived thread reaps xdg-open; when it found no viewer (any exit but 0),
// the fallback is opened in the same way.
class XdgOpener : public DocumentOpener {
public:
  void Open(const std::string& file, const std::string& folder, const std::string& fallback) override {
    const pid_t pid = StartXdgOpen(InFolder(file, folder), folder);
    if (pid < 0) return;
    try {
      std::thread([pid, folder, fallback] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (opened || fallback.empty()) return;
        const pid_t second = StartXdgOpen(InFolder(fallback, folder), folder);
        if (second >= 0) ::waitpid(second, nullptr, 0);
      }).detach();
    } catch (...) {
      // No thread: the child is left to be reaped when we end.
    }
  }
};

}  // namespace

namespace posix {
std::unique_ptr<DocumentOpener> CreateDocumentOpener() { return std::make_unique<XdgOpener>(); }
}  // namespace posix
