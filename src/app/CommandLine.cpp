#include "app/CommandLine.h"

#include <cstdio>
#include <string>

#include "Version.h"

namespace {

constexpr const char* kUsage =
    "Usage: vorn [--capture | --settings | --help | --version]\n"
    "\n"
    "Without options, Vorn waits behind its tray icon: a double click on the icon, or its\n"
    "menu's Capturar, saves the screen as the next numbered JPEG file in the chosen folder.\n"
    "\n"
    "  -c, --capture   capture the screen now and print the new file's path; through the\n"
    "                  running Vorn when there is one (its folder, quality and numbering),\n"
    "                  else with the saved options. Exit status 1 when nothing was saved.\n"
    "      --settings  show the running Vorn's window, Configurar (where no tray icon can\n"
    "                  be reached from the keyboard). Exit status 1 when none runs.\n"
    "  -h, --help      show this help\n"
    "      --version   show the version\n";

// One line on standard error, however many lines the reason has.
int Fail(std::string why, const Terminal& terminal) {
  if (why.empty()) why = "the capture failed";
  for (char& c : why)
    if (c == '\n' || c == '\r') c = ' ';
  terminal.err("Vorn: " + why + "\n");
  return 1;
}

// The window is only shown by a running copy: none here is a failure.
int ReportShown(const CaptureAnswer& answer, const Terminal& terminal) {
  switch (answer.kind) {
    case CaptureAnswer::Kind::Shown: return 0;
    case CaptureAnswer::Kind::NoneRunning: return Fail("no Vorn runs in this session to show its window", terminal);
    default: return Fail(answer.text, terminal);
  }
}

}  // namespace

bool WriteStream(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    Command command = Command::Unknown;
    if (argument == "-c" || argument == "--capture") command = Command::Capture;
    if (argument == "-h" || argument == "--help") command = Command::Help;
    if (argument == "--version") command = Command::Version;
    if (argument == "--settings") command = Command::Settings;
    if (argument.empty() || argument[0] != '-') continue;
    if (command == Command::Unknown) return {Command::Unknown, argument};
    // Help before the version before the window before a capture, whatever the order.
    if (line.command == Command::Tray || command > line.command) line.command = command;
  }
  return line;
}

int ReportCapture(const CaptureAnswer& answer, const Terminal& terminal) {
  if (answer.kind != CaptureAnswer::Kind::Written) return Fail(answer.text, terminal);
  return terminal.out(answer.text + "\n") ? 0 : 1;
}

int RunCommand(const CommandLine& line, CaptureChannel& channel, InstanceLock& turn,
               const std::function<CaptureAnswer()>& captureHere, const Terminal& terminal) {
  switch (line.command) {
    case Command::Tray: return 0;
    case Command::Help: terminal.out(kUsage); return 0;
    case Command::Version: terminal.out(VORN_TITLE "\n"); return 0;
    case Command::Unknown: terminal.err("vorn: unknown option " + line.unknown + "\n\n" + kUsage); return 2;
    case Command::Settings:
      return ReportShown(channel.Ask(Asked::Settings, kRequestAcceptMs, kRequestFinishMs), terminal);
    case Command::Capture: break;
  }
  const CaptureAnswer answer = channel.Ask(Asked::Capture, kRequestAcceptMs, kRequestFinishMs);
  if (answer.kind != CaptureAnswer::Kind::NoneRunning) return ReportCapture(answer, terminal);
  // Where there is no place for the turn (no private folder), the capture
  // goes on without one, as it did before turns were taken.
  if (!turn.AcquireWithin(kCaptureTurn, kCaptureTurnMs) && turn.Problem().empty())
    return Fail("the captures before this one did not end within " + std::to_string(kCaptureTurnMs / 1000) + " s",
                terminal);
  const CaptureAnswer here = captureHere();
  turn.Release();
  return ReportCapture(here, terminal);
}
