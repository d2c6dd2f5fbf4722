// The program's first instructions. Loading the toolkit and everything else
// takes tens of milliseconds before any of the program's own code can run; a
// logout or kill in that time would end the process on the spot. So this small
// executable, which loads next to nothing, holds such requests back, loads the
// program from the module beside it, and the program takes them (the held ones
// too) as soon as it can handle them. `vorn --capture` with a copy running
// needs none of that: the request goes to that copy from here, and only a
// capture this process must make itself loads the program.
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

int main(int argc, char** argv) {
  // A command ends on a signal at once, as any command does.
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.command == Command::Capture) {
    const CaptureAnswer answer = posix::CreateCaptureChannel()->Ask(kRequestAcceptMs, kRequestFinishMs);
    if (answer.kind != CaptureAnswer::Kind::NoneRunning) return ReportCapture(answer);
  }
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, sig);
  if (line.command == Command::Tray) sigprocmask(SIG_BLOCK, &held, nullptr);

  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string module = "vorn-program.so";
  if (length > 0) {
    const std::string path(self, std::size_t(length));
    module = path.substr(0, path.rfind('/') + 1) + module;
  }
  void* program = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  auto* entry = program ? reinterpret_cast<int (*)(int, char**)>(::dlsym(program, "VornEntry")) : nullptr;
  if (!entry) os::EndProcess(("cannot load " + module + ": " + ::dlerror()).c_str());
  return entry(argc, argv);
}
