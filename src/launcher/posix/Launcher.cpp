// The program's first instructions. Loading the toolkit and everything else
// takes tens of milliseconds before any of the program's own code can run; a
// logout or kill in that time would end the process on the spot. So this small
// executable, which loads next to nothing, holds such requests back, loads the
// program from the module beside it, and the program takes them (the held ones
// too) as soon as it can handle them. The command-line options need none of
// that: they are answered here, and a capture this process must make itself
// loads the capture without the toolkit (vorn-capture.so), or the program
// where the desktop's service needs the toolkit.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "os/ProcessEnd.h"
#include "platform/CaptureChannel.h"
#include "platform/InstanceLock.h"
#include "platform/posix/Posix.h"

namespace {

// This executable's own file, with every link resolved; empty when unknown.
std::string OwnFile() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, std::size_t(length)) : std::string();
}

// The entry of that name in the module of that name beside this executable
// (the program, or the capture without the toolkit); null, with why in
// *problem, when it cannot be loaded.
void* ModuleEntry(std::string module, const char* name, std::string* problem) {
  const std::string self = OwnFile();
  if (!self.empty()) module = self.substr(0, self.rfind('/') + 1) + module;
  void* program = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  void* entry = program ? ::dlsym(program, name) : nullptr;
  if (!entry) *problem = "cannot load " + module + ": " + ::dlerror();
  return entry;
}

// Whether the session is GNOME's or KDE Plasma's on Wayland, whose
// compositors let only their own services (over the toolkit's D-Bus) copy
// the screen: there the capture without the toolkit would only find that out.
bool ToolkitCaptureDesktop() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!wayland || !*wayland || !desktops) return false;
  // A list such as "ubuntu:GNOME".
  for (std::string_view rest = desktops; !rest.empty();) {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    if (rest.substr(0, end) == "GNOME" || rest.substr(0, end) == "KDE") return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The options are answered here: a capture through the running copy needs
  // nothing of the program; only one this process makes itself loads it. A
  // command ends on a signal at once, as any command does.
  // A capture this process makes itself loads the toolkit only where the
  // desktop's service needs it.
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.command != Command::Tray) {
    const int code = RunCommand(line, *posix::CreateCaptureChannel(), *posix::CreateInstanceLock(), [argv] {
      std::string problem;
      CaptureAnswer answer{CaptureAnswer::Kind::Failed, ""};
      if (!ToolkitCaptureDesktop()) {
        auto* alone = reinterpret_cast<bool (*)(const char*, CaptureAnswer*)>(
            ModuleEntry("vorn-capture.so", "VornCaptureAlone", &problem));
        if (!alone) return CaptureAnswer{CaptureAnswer::Kind::Failed, problem};
        if (alone(OwnFile().c_str(), &answer)) return answer;
      }
      auto* captureHere = reinterpret_cast<void (*)(char**, CaptureAnswer*)>(
          ModuleEntry("vorn-program.so", "VornCaptureHere", &problem));
      answer = {CaptureAnswer::Kind::Failed, problem};
      if (captureHere) captureHere(argv, &answer);
      return answer;
    });
    // Once the answer is out, nothing is left to finish: the toolkit that a
    // capture here may have loaded ends with the process, not torn down.
    os::EndNow(code);
  }

  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  std::string problem;
  auto* entry = reinterpret_cast<int (*)(int, char**)>(ModuleEntry("vorn-program.so", "VornEntry", &problem));
  if (!entry) os::EndProcess(problem.c_str());
  return entry(argc, argv);
}
