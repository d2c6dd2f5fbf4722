#pragma once

// What Vorn is asked to do on its command line. Without options it is the tray
// program; words that are not options change nothing, as they never did. No
// toolkit here: the launcher answers a capture through the running copy
// before the program is loaded.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureChannel.h"
#include "platform/InstanceLock.h"

enum class Command { Tray, Capture, Settings, Version, Help, Unknown };

struct CommandLine {
  Command command = Command::Tray;
  std::string unknown;  // the first option not known
};

// arguments: without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// How long the running copy may take to take a request (it answers from its
// event loop, which nothing holds for long), and then to finish the capture
// (the desktop may first ask the user, GNOME for up to a minute; requests
// before it wait their turn).
inline constexpr int kRequestAcceptMs = 5000;
inline constexpr int kRequestFinishMs = 120000;

// How long a capture without a running copy waits for those before it, as a
// request waits in the running copy's turn.
inline constexpr int kCaptureTurnMs = kRequestFinishMs;
// The name of their turn, a lock for this user.
inline constexpr const char* kCaptureTurn = "Vorn.capture";

// One of the places a command writes: takes a text (UTF-8, its lines ending
// in \n) whole, and says whether all of it got there.
using TerminalWrite = std::function<bool(const std::string& text)>;
// The text into a C stream, as it is, flushed.
bool WriteStream(std::FILE* stream, const std::string& text);

// Where a command writes: its output, and its complaints. The standard streams
// unless the entry has better places for them.
struct Terminal {
  TerminalWrite out = [](const std::string& text) { return WriteStream(stdout, text); };
  TerminalWrite err = [](const std::string& text) { return WriteStream(stderr, text); };
};

// Carries out every command but Tray and gives the exit code: --help and
// --version 0; an unknown option 2, with the usage on standard error;
// --capture 0 with the new file's path on standard output, or 1 with one line
// on standard error; --settings 0 once the running copy shows its window, or
// 1 with one line on standard error (none runs, say); terminal's out and err
// stand for standard output and standard error. The capture goes through the
// running copy when one takes requests (channel), else captureHere makes it
// in this process (Written or Failed), once it has its turn (turn's
// kCaptureTurn) among the processes that capture so: ten at once take a
// picture each, one after the other.
int RunCommand(const CommandLine& line, CaptureChannel& channel, InstanceLock& turn,
               const std::function<CaptureAnswer()>& captureHere, const Terminal& terminal = {});

// What a capture request's answer says on the terminal; the exit code.
int ReportCapture(const CaptureAnswer& answer, const Terminal& terminal = {});
