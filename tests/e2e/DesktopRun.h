#pragma once

// The real program in a headless desktop session (GNOME, KDE): from the run's
// own layout, as the session's user, with its pictures going to out/ at
// quality 90; item is its tray icon's bus name once the panel has it.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "DesktopSession.h"
#include "JpegFile.h"
#include "VornRun.h"

struct DesktopRun {
  // registered: the menu entry is written first, as the user's own install
  // does. Unless start is false, Vorn is started at once (else by Start()).
  explicit DesktopRun(const DesktopSession& session, bool registered = false, bool start = true) : session(session) {
    namespace fs = std::filesystem;
    for (const auto& dir : {run.Dir().Path(), run.Dir().Path() / "app", run.Dir().Path() / "home"})
      fs::permissions(dir, fs::perms::all);
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    WriteFile(run.Dir() / "app/Vorn.ini", "[Opcoes]\nDestino=" + out + "/\nQualidade=90\n");
    fs::permissions(run.Dir() / "app/Vorn.ini", fs::perms(0644));
    if (registered) registration = RunOutput(session.AsSessionUser({run.Dir() / "app/register-desktop"}));
    if (start) Start();
  }
  void Start() {
    const auto before = session.TrayItems();
    vorn = std::make_unique<Process>(session.AsSessionUser(Command()));
    WaitUntil(20000, [&] {
      for (const auto& name : session.TrayItems())
        if (std::find(before.begin(), before.end(), name) == before.end()) item = name;
      return !item.empty();
    });
  }
  // The program's command line in the session, as the session's user.
  std::vector<std::string> Command(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv = {"env", "-u", "QT_QPA_PLATFORM", "HOME=" + run.Home(), run.App()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // `vorn --capture` in the session; its output kept.
  VornRun::Command StartCapture() { return run.StartCommandLine(session.AsSessionUser(Command({"--capture"}))); }

  // The panel's activations of the icon: GNOME's extension sends one for a
  // double click, KDE's panel one a click.
  void Activate(int times = 1) const {
    for (int i = 0; i < times; ++i)
      session.Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  }
  // The numbered picture, once it is whole (nothing after 20 s).
  DecodedJpeg Capture(int index) const {
    const std::string file = out + "/0000000" + std::to_string(index) + ".jpg";
    WaitUntil(20000, [&] { return DecodeJpeg(ReadFile(file)).width > 0; });
    return DecodeJpeg(ReadFile(file));
  }
  // SIGTERM ends it with exit code 0.
  void EndsWithExitCodeZero() const {
    vorn->Signal(SIGTERM);
    EXPECT_EQ(vorn->Wait(10000), 0);
  }

  const DesktopSession& session;
  VornRun run;
  std::string out = run.Dir() / "out";
  std::string registration;
  std::unique_ptr<Process> vorn;
  std::string item;
};
