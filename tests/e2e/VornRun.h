#pragma once

// The real program in a folder of its own (executable and help file, as the
// install lays them out), with a home, a runtime folder and an xdg-open that
// only records what it was asked to open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JpegFile.h"
#include "Process.h"
#include "TempDir.h"

class VornRun {
public:
  VornRun() {
    namespace fs = std::filesystem;
    const fs::path binary = std::getenv("VORN_BINARY");
    fs::create_directories(dir_.Path() / "app");
    fs::copy_file(binary, App(), fs::copy_options::overwrite_existing);
    for (const char* module : {"vorn-program.so", "vorn-capture.so"})
      fs::copy_file(binary.parent_path() / module, dir_.Path() / "app" / module);
    fs::copy_file(binary.parent_path() / "Vorn.chm", dir_ / "app/Vorn.chm");
    fs::copy(binary.parent_path() / "help", dir_ / "app/help", fs::copy_options::recursive);
    for (const char* file : {"vorn.desktop", "register-desktop"})
      fs::copy_file(binary.parent_path() / file, dir_.Path() / "app" / file);
    fs::create_directories(dir_.Path() / "home");
    fs::create_directories(dir_.Path() / "run");
    fs::permissions(dir_.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir_.Path() / "bin");
    // The desktop's opener records every request and, as with a browser present,
    // reports success for any file. Its association table has a viewer for
    // compiled help until told otherwise, as stock Debian has none.
    WriteFile(dir_ / "bin/xdg-open", "#!/bin/sh\necho \"$PWD $*\" >> \"" + dir_ / "opened.txt" + "\"\n[ -e \"" +
                                         dir_ / "nothing-opens" + "\" ] && exit 3\nexit 0\n");
    WriteFile(dir_ / "bin/xdg-mime",
              "#!/bin/sh\ncase \"$1 $2\" in\n"
              "  'query filetype') case \"$3\" in *.chm) echo application/vnd.ms-htmlhelp;; "
              "*) echo text/html;; esac;;\n"
              "  'query default') [ \"$3\" = application/vnd.ms-htmlhelp ] && [ -e \"" +
                  dir_ / "no-chm-viewer" + "\" ] || echo viewer.desktop;;\nesac\nexit 0\n");
    for (const char* tool : {"bin/xdg-open", "bin/xdg-mime"}) fs::permissions(dir_.Path() / tool, fs::perms(0755));
  }

  std::string App() const { return dir_ / "app/Vorn"; }
  std::string Home() const { return dir_ / "home"; }
  std::string Opened() const { return ReadFile(dir_ / "opened.txt"); }
  void WithoutChmViewer() const { WriteFile(dir_ / "no-chm-viewer", ""); }
  // From now on the desktop has no program for any document (no browser either).
  void WithNothingThatOpens() const { WriteFile(dir_ / "nothing-opens", ""); }
  const TempDir& Dir() const { return dir_; }

  // env entries replace the run's own of the same name ("NAME" alone removes it);
  // fdMap gives the program open files (its standard error, say).
  std::unique_ptr<Process> Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
                                 const std::vector<std::pair<int, int>>& fdMap = {}) {
    std::vector<std::string> argv = {App()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = std::getenv("PATH");
    std::vector<std::string> environment = {"HOME=" + Home(),
                                            "XDG_RUNTIME_DIR=" + dir_ / "run",
                                            "PATH=" + dir_ / "bin" + ":" + path,
                                            "XDG_CONFIG_HOME",
                                            "XDG_SESSION_TYPE",
                                            "WAYLAND_DISPLAY",
                                            "QT_QPA_PLATFORM=xcb"};
    for (const auto& entry : env) {
      const std::string name = entry.substr(0, entry.find('='));
      std::erase_if(environment, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
      environment.push_back(entry);
    }
    return std::make_unique<Process>(argv, environment, fdMap);
  }

  // A command-line run of the program, its output kept in files of its own.
  struct Command {
    std::unique_ptr<Process> process;
    std::string outPath, errPath;
    std::string Out() const { return ReadFile(outPath); }
    std::string Err() const { return ReadFile(errPath); }
  };
  Command StartCommand(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const auto start = [&](const std::vector<std::pair<int, int>>& fdMap) { return Start(args, env, fdMap); };
    return WithOutput(NextStem(), start);
  }
  // The same for a command line of the test's own making (as a session's user, say).
  Command StartCommandLine(const std::vector<std::string>& argv) { return StartCommandLine(argv, NextStem()); }
  // ... its output kept in stem.out and stem.err.
  static Command StartCommandLine(const std::vector<std::string>& argv, const std::string& stem) {
    const auto start = [&](const std::vector<std::pair<int, int>>& fdMap) {
      return std::make_unique<Process>(argv, std::vector<std::string>{}, fdMap);
    };
    return WithOutput(stem, start);
  }
  // Runs it to its end: exit code (-1 when still running after timeoutMs), output, errors.
  struct Result {
    int code;
    std::string out, err;
  };
  Result RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    int timeoutMs = 20000) {
    Command command = StartCommand(args, env);
    const std::optional<int> code = command.process->Wait(timeoutMs);
    return {code.value_or(-1), command.Out(), command.Err()};
  }

private:
  std::string NextStem() { return dir_ / ("command-" + std::to_string(++commands_)); }
  template <typename Starter>
  static Command WithOutput(const std::string& stem, Starter start) {
    Command command{nullptr, stem + ".out", stem + ".err"};
    const int out = ::open(command.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(command.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    command.process = start({{out, 1}, {err, 2}});
    ::close(out);
    ::close(err);
    return command;
  }

  TempDir dir_;
  int commands_ = 0;
};

// The program's wait for a tray names the tray's selection on the X server,
// which no other client of a desktop without a tray does: once the name is
// there, it waits.
inline bool WaitsForATray() {
  return WaitUntil(20000, [] {
    return RunOutput({"xlsatoms", "-name", "_NET_SYSTEM_TRAY_S0"}).find("_NET_SYSTEM_TRAY_S0") != std::string::npos;
  });
}

// Visible top-level windows of a process.
inline std::vector<std::string> VisibleWindows(pid_t pid) {
  std::istringstream lines(RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<std::string> result;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) result.push_back(line);
  return result;
}

inline std::string WindowName(const std::string& window) {
  std::string name = RunOutput({"xdotool", "getwindowname", window});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The tray icon: the one visible window of the process while nothing else is shown.
inline std::string WaitForTrayIcon(pid_t pid, int timeoutMs = 10000) {
  std::vector<std::string> windows;
  WaitUntil(timeoutMs, [&] {
    windows = VisibleWindows(pid);
    return windows.size() == 1;
  });
  return windows.size() == 1 ? windows[0] : "";
}

inline void Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOutput(argv);
}

// How many captures (JPEG files) a folder holds.
inline int Captures(const std::string& folder) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) count += e.path().extension() == ".jpg";
  return count;
}

// Waits until path holds a whole JPEG and returns it decoded.
inline DecodedJpeg WaitForCapture(const std::string& path) {
  DecodedJpeg image;
  WaitUntil(10000, [&] {
    if (!std::filesystem::exists(path)) return false;
    image = DecodeJpeg(ReadFile(path));
    return image.width > 0;
  });
  return image;
}

// Clicks closer together than the double-click interval would merge with the
// previous double click.
inline void DoubleClick(const std::string& icon) {
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Xdotool({"mousemove", "--window", icon, "5", "5", "click", "--repeat", "2", "--delay", "60", "1"});
}

// The numbered files first..first+count-1 of folder (ending with its separator).
inline std::vector<std::string> NumberedFiles(const std::string& folder, int first, int count) {
  std::vector<std::string> files;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08d.jpg", i);
    files.push_back(folder + name);
  }
  return files;
}
