#pragma once

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A child process for tests: started with extra environment entries, its output
// on /dev/null (or captured), killed and reaped at the end if still running. It
// also dies when the thread that started it ends, so a killed test leaves
// nothing behind.
class Process {
public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::vector<std::pair<int, int>>& fdMap = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit code (or 128 + signal) once ended; nothing when still running after timeoutMs.
  std::optional<int> Wait(int timeoutMs);
  void Signal(int sig);

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs argv to its end (at most timeoutMs) and returns its standard output.
std::string RunOutput(const std::vector<std::string>& argv, int timeoutMs = 10000, int* exitCode = nullptr);

// argv run as the unprivileged user nobody when this process is root (sway
// and GNOME Shell refuse root), as it is otherwise.
std::vector<std::string> Unprivileged(std::vector<std::string> argv);

// The path of one of the tests' helper programs (tests/NAME in the build
// folder) that the unprivileged user can run: under root, a copy in a folder
// of its own under the system's temporary folder (made once, removed at the
// end), as the build folder may be where nobody else can go (a clone in /root).
std::string BuildHelper(const std::string& name);

// Undoes the document portal's file system in a test session's runtime
// folder, which stays mounted when its server ends with the session's bus.
void UnmountDocumentPortal(const std::string& runtimeFolder);

// Polls condition every stepMs until it holds or timeoutMs passes.
bool WaitUntil(int timeoutMs, const std::function<bool()>& condition, int stepMs = 20);
