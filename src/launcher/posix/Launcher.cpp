// The program's first instructions. Loading the toolkit and everything else
// takes tens of milliseconds before any of the program's own code can run; a
// logout or kill in that time would end the process on the spot. So this small
// executable, which loads next to nothing, holds such requests back, loads the
// program from the module beside it, and the program takes them (the held ones
// too) as soon as it can handle them. The command-line options need none of
// that: they are answered here, and only a capture this process must make
// itself loads the program.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "os/ProcessEnd.h"
#include "platform/CaptureChannel.h"
#include "platform/posix/Posix.h"

namespace {

// The entry of that name in the program module beside this executable; null,
// with why in *problem, when it cannot be loaded.
void* ProgramEntry(const char* name, std::string* problem) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string module = "vorn-program.so";
  if (length > 0) {
    const std::string path(self, std::size_t(length));
    module = path.substr(0, path.rfind('/') + 1) + module;
  }
  void* program = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  void* entry = program ? ::dlsym(program, name) : nullptr;
  if (!entry) *problem = "cannot load " + module + ": " + ::dlerror();
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  // The options are answered here: a capture through the running copy needs
  // nothing of the program; only one this process makes itself loads it. A
  // command ends on a signal at once, as any command does.
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.command != Command::Tray)
    return RunCommand(line, *posix::CreateCaptureChannel(), [argv] {
      std::string problem;
      auto* captureHere = reinterpret_cast<void (*)(char**, CaptureAnswer*)>(ProgramEntry("VornCaptureHere", &problem));
      CaptureAnswer answer{CaptureAnswer::Kind::Failed, problem};
      if (captureHere) captureHere(argv, &answer);
      return answer;
    });

  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  std::string problem;
  auto* entry = reinterpret_cast<int (*)(int, char**)>(ProgramEntry("VornEntry", &problem));
  if (!entry) os::EndProcess(problem.c_str());
  return entry(argc, argv);
}
