// The process entry of the Windows build: one instance per session, the main
// window hidden behind its tray icon, every error shown to the user, exit code
// 0 on every path; `vorn.exe --capture` and the other options answer on the
// terminal that started them.
#include "ui/win32/Main.h"
// Main.h brings windows.h, which the shell's header builds on.
#include <shellapi.h>
// The C library's descriptors on Windows handles.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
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

// A standard handle that was handed over and still refers to something: a
// file, a pipe, a console.
bool Handed(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

// A stream of its own on the console this process is attached to; nothing
// where the console cannot be opened.
std::FILE* OpenConsole() {
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
  if (descriptor < 0) {
    ::CloseHandle(console);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(descriptor, "w");
  if (!stream) ::_close(descriptor);
  return stream;
}

// A program without a console writes where it was started from: into the
// files or pipes it was handed, each kept where it was handed one, else into
// the console of the one that started it (cmd; under Wine's `start`, its
// start.exe, on cmd's console). The C library's standard stream that was
// handed nothing is not reopened on the console but left as it is: Wine's
// cannot reopen a stream that has no descriptor, Windows' can; a stream of
// its own works with both.
Terminal WhereToWrite() {
  Terminal terminal;
  const bool out = Handed(STD_OUTPUT_HANDLE), err = Handed(STD_ERROR_HANDLE);
  if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return terminal;
  if (std::FILE* console = out ? nullptr : OpenConsole()) terminal.out = console;
  if (std::FILE* console = err ? nullptr : OpenConsole()) terminal.err = console;
  return terminal;
}

int RunCommandLine(const CommandLine& line) {
  const Terminal terminal = WhereToWrite();
  EntryServices services = CreateEntryServices();
  const auto captureHere = [] { return CaptureOnce(CreateMainFormPlatform(win32::ExecutablePath())); };
  return RunCommand(line, *services.channel, *win32::CreateInstanceLock(), captureHere, terminal);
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
