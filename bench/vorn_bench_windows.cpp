// Measures the Windows program's start under Wine: from starting vorn.exe to its
// icon drawn in the tray of Wine's virtual desktop, beside the same for a
// minimal Win32 tray program (bench/tray_minimal.cpp), without a manifest and
// with Vorn's, and for a copy of the minimal program under another name, which
// shows how far two starts of the same program read apart here; all taken in
// turn (each round starting with the next) in a prefix of their own; and
// vorn.exe's size.
// Usage: vorn_bench_windows SAMPLES VORN.EXE TRAY_MINIMAL.EXE TRAY_MINIMAL_THEMED.EXE
//        (from bench/run)
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "Process.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Pixels of the icon's place in the taskbar (at the bottom right of the
// desktop, 800x600) that are not the taskbar's own colour.
int IconPixels(xcb_connection_t* c, xcb_window_t root) {
  auto pixels = [&](int x, int y, int w, int h) {
    std::vector<std::uint32_t> values;
    if (auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
            nullptr)) {
      const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
      values.assign(data, data + std::size_t(w) * std::size_t(h));
      free(image);
    }
    return values;
  };
  const auto taskbar = pixels(700, 590, 1, 1);
  const auto icon = pixels(782, 582, 16, 16);
  if (taskbar.empty() || icon.empty() || (taskbar[0] & 0xffffff) == 0) return 0;
  int drawn = 0;
  for (std::uint32_t p : icon) drawn += (p & 0xffffff) != (taskbar[0] & 0xffffff);
  return drawn;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int samples = std::atoi(argv[1]);
  const std::string root = SOURCE_DIR;
  const fs::path work = fs::temp_directory_path() / ("vorn-bench-wine-" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string prefix = (work / "prefix").string();
  int started = -1;
  RunOutput({root + "/scripts/wine-prefix", "start", prefix}, 120000, &started);
  if (started != 0) {
    std::fprintf(stderr, "bench: no Wine prefix\n");
    return 1;
  }
  std::ifstream display(prefix + "/.display");
  std::string number;
  std::getline(display, number);
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t screenRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

  // Each program from its own folder; Vorn with its options saved, so that no
  // help opens at its start.
  struct Program {
    std::string name, exe;
    std::vector<double> times;
  } programs[] = {{"vorn.exe", (work / "vorn" / "vorn.exe").string(), {}},
                  {"tray_minimal.exe", (work / "minimal" / "tray_minimal.exe").string(), {}},
                  {"tray_minimal_themed.exe", (work / "minimal" / "tray_minimal_themed.exe").string(), {}},
                  {"tray_minimal_copy.exe", (work / "copy" / "tray_minimal_copy.exe").string(), {}}};
  fs::create_directories(work / "vorn");
  fs::create_directories(work / "minimal");
  fs::create_directories(work / "copy");
  for (int i = 0; i < 3; ++i) fs::copy_file(argv[2 + i], programs[i].exe);
  fs::copy_file(argv[3], programs[3].exe);
  std::ofstream(work / "vorn" / "vorn.ini") << "[Opcoes]\r\nDestino=C:\\\r\nQualidade=45\r\n";
  const std::string wineRun = root + "/scripts/wine-run";

  bool failed = false;
  for (int i = 0; i < samples + 1 && !failed; ++i) {
    // Each round starts with the next program: none always follows the same one.
    for (std::size_t k = 0; k < std::size(programs); ++k) {
      Program& program = programs[(std::size_t(i) + k) % std::size(programs)];
      // The place must be empty before the start is timed. Now and then the
      // icon of the program just ended stays: each program is ended once more.
      const auto empty = [&] { return IconPixels(c, screenRoot) < 20; };
      if (!WaitUntil(10000, empty)) {
        std::fprintf(stderr, "bench: an icon stayed in the tray; the programs are ended again\n");
        for (const Program& other : programs) RunOutput({wineRun, prefix, "taskkill", "/f", "/im", other.name});
      }
      if (!WaitUntil(10000, empty)) {
        std::fprintf(stderr, "bench: an icon stays in the tray\n");
        failed = true;
        break;
      }
      const auto t0 = Clock::now();
      Process run({wineRun, prefix, program.exe});
      bool drawn = false;
      while (!drawn && Ms(Clock::now() - t0) < 20000) drawn = IconPixels(c, screenRoot) >= 20;
      const double ms = Ms(Clock::now() - t0);
      if (!drawn) {
        std::fprintf(stderr, "bench: %s showed no tray icon\n", program.name.c_str());
        failed = true;
        break;
      }
      if (i > 0) program.times.push_back(ms);  // the first start of each fills Wine's caches
      // Ended as a logout ends it: the icon goes with it.
      RunOutput({wineRun, prefix, "taskkill", "/f", "/im", program.name});
      run.Wait(10000);
    }
  }
  xcb_disconnect(c);
  RunOutput({root + "/scripts/wine-prefix", "stop", prefix}, 60000);
  fs::remove_all(work);
  if (failed) return 1;

  const Stats vorn = Summarise(programs[0].times), minimal = Summarise(programs[1].times),
              themed = Summarise(programs[2].times), copy = Summarise(programs[3].times);
  Row("800x600 Wine", "vorn.exe start to tray icon ms", Fmt(vorn), "Wine's virtual desktop; wine's own start included");
  Row("800x600 Wine", "minimal Win32 tray program, start to tray icon ms", Fmt(minimal), "bench/tray_minimal.cpp");
  Row("800x600 Wine", "the same with Vorn's manifest, start to tray icon ms", Fmt(themed),
      "common controls 6: Wine loads its theming");
  Row("800x600 Wine", "the minimal program's copy, start to tray icon ms", Fmt(copy),
      "the same file under another name");
  // Each start against the other program's in the same round: what drifts
  // over the run (the host's load) weighs on both alike.
  auto ratioRow = [&](const std::string& what, const Program& one, const Program& other, const std::string& goal) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < one.times.size() && i < other.times.size(); ++i)
      ratios.push_back(one.times[i] / other.times[i]);
    const auto [low, high] = MedianInterval(ratios);
    Row("800x600 Wine", what, Fixed(Summarise(ratios).median),
        "median of " + std::to_string(ratios.size()) + " rounds' ratios, 95 % interval " + Fixed(low) + "–" +
            Fixed(high) + goal);
  };
  ratioRow("vorn.exe start / minimal tray program", programs[0], programs[1], "; goal <= 1.0");
  ratioRow("vorn.exe start / minimal tray program with the manifest", programs[0], programs[2], "");
  ratioRow("minimal program's copy / minimal program", programs[3], programs[1],
           "; the same program: how far apart this bench reads");
  Row("800x600 Wine", "vorn.exe size KiB", std::to_string(fs::file_size(argv[2]) / 1024), "without debugging data");
  return 0;
}
