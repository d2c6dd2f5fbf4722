// Measures the capture in a headless sway session (1920x1080): the compositor's
// screen copy into our buffer, copy and encode, the program itself from a
// double click on its swaybar icon to the finished file, and grim writing the
// same output. Prints markdown table rows; see bench/run.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "WaylandSession.h"
#include "core/JpegEncoder.h"
#include "platform/ScreenGrabber.h"
#include "platform/wayland/Wayland.h"

namespace fs = std::filesystem;
using namespace bench;

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 50;
  const std::string size = "1920x1080 Wayland";
  WaylandSession session({.bar = true});
  if (!session.Ready()) {
    std::fputs("vorn_bench_wayland: the headless sway session did not start\n", stderr);
    return 1;
  }

  auto grabber = wayland::CreateScreencopyGrabber();
  JpegEncoder encoder;
  grabber->Grab();
  std::vector<double> grabs, pipeline;
  for (int i = 0; i < samples; ++i) {
    auto t0 = Clock::now();
    const Frame frame = grabber->Grab();
    grabs.push_back(Ms(Clock::now() - t0));
    encoder.Encode(frame, 45);
    pipeline.push_back(Ms(Clock::now() - t0));
  }
  Row(size, "q45 screencopy grab ms", Fmt(Summarise(grabs)), "in-process, waits for the compositor's next frame");
  Row(size, "q45 screencopy grab + encode ms", Fmt(Summarise(pipeline)));

  // grim writing the same output as JPEG at the same quality: Debian's grim is
  // built without JPEG, so its picture goes through cjpeg with the same
  // encode (float DCT), as one pipeline.
  const std::string shot = session.Folder() + "/grim.jpg";
  const auto grim = TimeCommand(
      session.AsSessionUser({"bash", "-o", "pipefail", "-c", "grim -t ppm - | cjpeg -dct float -quality 45 > " + shot}),
      samples, [&] { fs::remove(shot); }, [&] { return WholeJpeg(shot); });
  Row(size, "q45 grim + cjpeg pipeline ms", FmtTimes(grim), "grim -t ppm - piped to cjpeg -dct float -quality 45");
  const std::string png = session.Folder() + "/grim.png";
  Row(size, "grim process, PNG ms",
      FmtTimes(TimeCommand(
          session.AsSessionUser({"grim", png}), samples, [&] { fs::remove(png); },
          [&] { return fs::file_size(png) > 0; })),
      "grim's default output");

  // The program: a double click on its icon, to the finished file.
  const std::string app = session.Folder() + "/app";
  fs::create_directories(app + "/shots");
  fs::permissions(app, fs::perms::all);
  fs::permissions(app + "/shots", fs::perms::all);
  const fs::path binary = std::getenv("VORN_BINARY");
  for (const char* file : {"Vorn", "vorn-program.so", "vorn-capture.so", "Vorn.chm"})
    fs::copy_file(binary.parent_path() / file, app + "/" + file);
  WriteFile(app + "/Vorn.ini", "[Opcoes]\nDestino=" + app + "/shots/\nQualidade=45\n");
  // `vorn --capture` without a running copy, as a script sees it, in turn
  // with grim and cjpeg.
  {
    auto shotsWritten = [&] {
      for (const auto& e : fs::directory_iterator(app + "/shots"))
        if (WholeJpeg(e.path())) return true;
      return false;
    };
    const auto [alone, peer] = InTurn(
        [&] {
          return ScriptRun(session.AsSessionUser({"env", "HOME=" + session.Folder(), app + "/Vorn", "--capture"}), {},
                           shotsWritten);
        },
        [&] {
          return ScriptRun(session.AsSessionUser({"bash", "-o", "pipefail", "-c",
                                                  "grim -t ppm - | cjpeg -dct float -baseline -quality 45 > " + shot}),
                           {}, [&] { return WholeJpeg(shot); });
        },
        std::max(10, samples / 2),
        [&] {
          for (const auto& e : fs::directory_iterator(app + "/shots")) fs::remove(e.path());
          fs::remove(shot);
        });
    if (!alone.empty()) {
      Row(size, "q45 vorn --capture without a running copy, as a script sees it, ms", Fmt(Summarise(alone)),
          "the path printed and the process ended");
      Row(size, "q45 grim + cjpeg -baseline in turn with it ms", Fmt(Summarise(peer)));
      Row(size, "q45 vorn --capture without a running copy / grim + cjpeg",
          Fixed(Summarise(alone).median / Summarise(peer).median),
          "in turn; " + RatioInterval(alone, peer) + "; goal <= 0.7");
    }
  }
  Process pointer(session.AsSessionUser({std::string(std::getenv("VORN_BUILD_DIR")) + "/tests/virtual_pointer"}));
  Process vorn(session.AsSessionUser({"env", "HOME=" + session.Folder(), app + "/Vorn"}));
  const int icon = session.TrayIconX();
  if (!icon) {
    std::fputs("vorn_bench_wayland: no tray icon\n", stderr);
    return 1;
  }
  session.Swaymsg({"seat", "-", "cursor", "set", std::to_string(icon), "11"});
  const int inotify = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(inotify, (app + "/shots").c_str(), IN_CLOSE_WRITE | IN_CREATE);
  std::vector<double> e2e;
  for (int i = 0; i < std::max(10, samples / 3); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the double-click interval
    session.Swaymsg({"seat", "-", "cursor", "press", "button1"});
    session.Swaymsg({"seat", "-", "cursor", "release", "button1"});
    const auto t0 = Clock::now();
    session.Swaymsg({"seat", "-", "cursor", "press", "button1"});
    session.Swaymsg({"seat", "-", "cursor", "release", "button1"});
    char buffer[4096];
    pollfd ready{inotify, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0 || read(inotify, buffer, sizeof buffer) <= 0) break;
    e2e.push_back(Ms(Clock::now() - t0) - 20.0);
  }
  close(inotify);

  // `vorn --capture` through the running copy, the whole process to its printed file.
  auto emptyShots = [&] {
    for (const auto& e : fs::directory_iterator(app + "/shots")) fs::remove(e.path());
  };
  emptyShots();
  const auto request = TimeCommand(
      session.AsSessionUser({"env", "HOME=" + session.Folder(), app + "/Vorn", "--capture"}), samples, emptyShots, [&] {
        for (const auto& e : fs::directory_iterator(app + "/shots"))
          if (WholeJpeg(e.path())) return true;
        return false;
      });
  Row(size, "q45 vorn --capture process ms", FmtTimes(request), "through the running copy, to the printed file");
  if (!request.empty() && !grim.empty()) {
    Row(size, "q45 vorn --capture / grim + cjpeg", Fixed(Summarise(request).median / Summarise(grim).median),
        RatioInterval(request, grim) + "; both wait for a frame of the idle output (the grab row above)");
    // What starting and ending any process as the session's user costs,
    // measured the same way. (The request path is not told apart here: each
    // screen copy waits for the compositor's next frame, wherever it starts.)
    Row(size, "a process that does nothing (true) ms",
        FmtTimes(TimeCommand(session.AsSessionUser({"true"}), samples, [] {})), "as the session's user");
  }
  vorn.Signal(SIGTERM);
  vorn.Wait(5000);
  if (!e2e.empty()) {
    Row(size, "q45 Vorn: double click to file ms", Fmt(Summarise(e2e)),
        "from the second press (two swaymsg runs of a few ms included), without the designed 20 ms pause");
    if (!grim.empty())
      Row(size, "q45 Vorn: double click to file / grim + cjpeg", Fixed(Summarise(e2e).median / Summarise(grim).median),
          RatioInterval(e2e, grim) + "; goal <= 0.5");
  }
  return 0;
}
