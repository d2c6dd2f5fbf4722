// The process entry of the Windows build: one instance per session, the main
// window hidden behind its tray icon, every error shown to the user, exit code
// 0 on every path; `vorn.exe --capture` and the other options answer on the
// terminal that started them.
#include "ui/win32/Main.h"
// Main.h brings windows.h, which the shell's header builds on.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CaptureRequests.h"
#include "app/CommandLine.h"
#include "app/Services.h"
#include "app/SingleInstanceChecker.h"
#include "core/Exception.h"
#include "os/win32/Wide.h"
#include "platform/win32/Win32.h"

namespace {

std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words && i < count; ++i) arguments.push_back(os::Utf8(words[i]));
  if (words) ::LocalFree(words);
  return arguments;
}

// A program without a console writes where it was started from: into the
// files or pipes it was handed, else into the console of the one that
// started it.
void WriteToTheTerminal() {
  const auto missing = [](DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return !handle || handle == INVALID_HANDLE_VALUE;
  };
  const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
  if (!(out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}

int RunCommandLine(const CommandLine& line) {
  WriteToTheTerminal();
  EntryServices services = CreateEntryServices();
  return RunCommand(line, *services.channel, *win32::CreateInstanceLock(),
                    [] { return CaptureOnce(CreateMainFormPlatform(win32::ExecutablePath())); });
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const CommandLine line = ParseCommandLine(Arguments());
  if (line.command != Command::Tray) return RunCommandLine(line);
  Guarded([] {
    EntryServices services = CreateEntryServices();
    kel::SingleInstanceChecker checker(std::move(services.lock), "Vorn");
    if (!checker.Acquired()) {
      // Another copy runs: nothing to say. Anything else is shown.
      if (const std::string problem = checker.Problem(); !problem.empty())
        throw Exception("Vorn cannot start: " + problem);
      return;
    }

    TMainForm form(CreateMainFormPlatform(win32::ExecutablePath()));
    // `vorn.exe --capture` from now on reaches this copy. Where it cannot,
    // the tray works as ever and the command captures on its own.
    const auto window = std::make_shared<MainFormHandlers*>(&form);
    ServeCaptureRequests(*services.channel, window);
    RunMessageLoop(form);
    *window = nullptr;
    // Nothing of ours stays to be found once a new copy can start.
    services.channel.reset();
    // A new instance may start while this one finishes.
    checker.Release();
  });
  return 0;
}
