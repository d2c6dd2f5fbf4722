#pragma once

// The real program in a headless desktop session (GNOME, KDE): from the run's
// own layout, as the session's user, with its pictures going to out/ at
// quality 90; item is its tray icon's bus name once the panel has it.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "CommandScenario.h"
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
    Launch();
    WaitForItem();
  }
  // Start() in two: the program started, then its icon waited for.
  void Launch() {
    before_ = session.TrayItems();
    vorn = std::make_unique<Process>(session.AsSessionUser(Command()));
  }
  void WaitForItem() {
    WaitUntil(20000, [&] {
      for (const auto& name : session.TrayItems())
        if (std::find(before_.begin(), before_.end(), name) == before_.end()) item = name;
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

private:
  std::vector<std::string> before_;
};

// The scenario every desktop runs (CommandScenario.h) in such a session: the
// copy in the tray captures on activations from the panel (as many as a
// double click is); the pictures are of the whole first 1920x1080 screen.
class SessionDesktop : public CommandDesktop {
public:
  SessionDesktop(DesktopRun& run, int activations) : run_(run), activations_(activations) {}
  VornRun::Command StartCapture() override { return run_.StartCapture(); }
  void StartCopy() override { run_.Launch(); }
  bool CopyInTheTray() override {
    run_.WaitForItem();
    return !run_.item.empty();
  }
  void CaptureFromTheTray() override { run_.Activate(activations_); }
  void SignalCopy(int sig) override { run_.vorn->Signal(sig); }
  void EndCopy() override { run_.EndsWithExitCodeZero(); }
  std::string Printed(int n) const override { return File(n) + "\n"; }
  std::string File(int n) const override { return NumberedFiles(run_.out + "/", n, 1)[0]; }
  int Width() const override { return 1920; }
  int Height() const override { return 1080; }

protected:
  DesktopRun& run_;

private:
  int activations_;
};
