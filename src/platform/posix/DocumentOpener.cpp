#include "platform/DocumentOpener.h"

#include "platform/posix/Posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/TextHelpers.h"

extern char** environ;

namespace {

std::string InFolder(const std::string& file, const std::string& folder) {
  return (!file.empty() && file[0] == '/') ? file : folder + file;
}

// Runs a tool directly (no shell), with its standard input and error on
// /dev/null, its output into outputFd (else /dev/null) and its working folder
// set to the document's folder; -1 when it cannot be started.
pid_t StartTool(const char* tool, const std::vector<std::string>& args, const std::string& folder, int outputFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    if (fd == 1 && outputFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    else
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

  std::vector<char*> argv = {const_cast<char*>(tool)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, tool, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// The exit code of a child, or -1 when it did not end normally.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What xdg-mime answers (its first line), or nothing when it cannot be asked.
std::optional<std::string> AskXdgMime(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = StartTool("xdg-mime", args, "", out[1]);
  ::close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (answer.size() < 4096) answer.append(buffer, std::size_t(n));
  }
  ::close(out[0]);
  if (pid < 0 || WaitFor(pid) != 0) return std::nullopt;
  return TrimSpaces(answer.substr(0, answer.find('\n')));
}

// Whether the desktop has a program for the kind of document at path. xdg-open
// alone cannot tell: with no viewer of its own for a kind, it hands the file
// to the browser and reports success. When the desktop cannot be asked, it is
// taken to have one.
bool HasViewerFor(const std::string& path) {
  const auto type = AskXdgMime({"query", "filetype", path});
  if (!type || type->empty()) return true;
  const auto viewer = AskXdgMime({"query", "default", *type});
  return !viewer || !viewer->empty();
}

// Whether xdg-open showed path. It waits for the viewer, and ends non-zero
// both when the viewer cannot be started and when a viewer that showed the
// document ends non-zero once the user closes it: a viewer that ran for a
// while has shown it, whatever it says at its end.
bool Show(const std::string& path, const std::string& folder) {
  constexpr auto kShownAfter = std::chrono::seconds(3);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = StartTool("xdg-open", {path}, folder);
  if (pid < 0) return false;
  return WaitFor(pid) == 0 || std::chrono::steady_clock::now() - started >= kShownAfter;
}

// A short-lived thread opens the document, or the fallback when the desktop has
// no viewer for it or the viewer could not be started.
class XdgOpener : public DocumentOpener {
public:
  void Open(const std::string& file, const std::string& folder, const std::string& fallback,
            std::function<void()> notShown) override {
    const std::string path = InFolder(file, folder);
    const std::string other = fallback.empty() ? "" : InFolder(fallback, folder);
    auto show = [path, other, folder, notShown] {
      if ((other.empty() || HasViewerFor(path)) && Show(path, folder)) return;
      if (!other.empty() && Show(other, folder)) return;
      if (notShown) notShown();
    };
    try {
      std::thread(show).detach();
    } catch (...) {
      show();  // no thread to spare: open it here
    }
  }
};

}  // namespace

namespace posix {
std::unique_ptr<DocumentOpener> CreateDocumentOpener() { return std::make_unique<XdgOpener>(); }
}  // namespace posix
