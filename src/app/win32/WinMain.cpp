// The process entry of the Windows build: one instance per session, the main
// window hidden behind its tray icon, every error shown to the user, exit code
// 0 on every path; `vorn.exe --capture` and the other options answer on the
// terminal that started them.
#include "ui/win32/Main.h"
// Main.h brings windows.h, which the shell's header builds on.
#include <shellapi.h>
#include <algorithm>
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

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The console this process is attached to, opened for itself; nothing where
// it cannot be opened.
HANDLE OpenConsole() {
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE || IsConsole(console)) return console;
  ::CloseHandle(console);
  return INVALID_HANDLE_VALUE;
}

// A text on a console, in UTF-16, which shows every letter whatever the
// console's code page (the OEM one, as a rule); its lines end in CR LF, as
// the C library's text streams end them.
bool WriteConsoleText(HANDLE console, const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  const std::wstring wide = os::Wide(lines);
  for (std::size_t at = 0; at < wide.size();) {
    // Consoles of older Windows versions take at most 64 KiB at once.
    const DWORD part = DWORD(std::min<std::size_t>(wide.size() - at, 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, part, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

// Writing on a handle: on a console, its text; into a file or a pipe it was
// handed, the stream's bytes, the UTF-8 they always were; nowhere, where
// there is neither (started without a console, say, as a shortcut starts
// it), and the exit code says what became of the command.
TerminalWrite WriteOn(bool handed, HANDLE handle, std::FILE* stream) {
  if (IsConsole(handle)) return [handle](const std::string& text) { return WriteConsoleText(handle, text); };
  if (handed) return [stream](const std::string& text) { return WriteStream(stream, text); };
  return [](const std::string&) { return true; };
}

// A program without a console writes where it was started from: into the
// files, pipes or console it was handed, each kept where it was handed one,
// else into the console of the one that started it (cmd; under Wine's
// `start`, its start.exe, on cmd's console), through a handle of its own:
// the C library's standard stream that was handed nothing is not reopened on
// it (Wine's cannot reopen a stream that has no descriptor, Windows' can).
Terminal WhereToWrite() {
  const bool out = Handed(STD_OUTPUT_HANDLE), err = Handed(STD_ERROR_HANDLE);
  const HANDLE console = (out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS) ? INVALID_HANDLE_VALUE : OpenConsole();
  Terminal terminal;
  terminal.out = WriteOn(out, out ? ::GetStdHandle(STD_OUTPUT_HANDLE) : console, stdout);
  terminal.err = WriteOn(err, err ? ::GetStdHandle(STD_ERROR_HANDLE) : console, stderr);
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
