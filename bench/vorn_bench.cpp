// Measures Vorn's capture pipeline on the X server named by DISPLAY: each stage
// (grab, encode, write), the whole pipeline, the encode alone and in bands on
// 1, 2, 4, ... cores beside one libjpeg-turbo call, other
// screenshot tools, the program itself from a tray double click to the finished
// file, memory over many captures, and the name search in a crowded folder.
// Prints markdown table rows; see bench/run.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "Process.h"
#include "core/CaptureFile.h"
#include "core/JpegEncoder.h"
#include "platform/ScreenGrabber.h"
#include "platform/x11/X11.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

long RssKiB(pid_t pid = 0) {
  std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Fills the screen with a photo-like picture and a few windows full of text.
class Scenery {
public:
  Scenery() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {
    const int w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    // The photo is the desktop's background, below the tray panel and the windows.
    const xcb_window_t back = screen_->root;
    const xcb_pixmap_t photo = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, photo, back, uint16_t(w), uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, photo, 0, nullptr);
    // Smooth colour fields with fine grain, like a landscape photo.
    std::vector<uint32_t> row(std::size_t(w) * 16);
    unsigned seed = 7;
    for (int y0 = 0; y0 < h; y0 += 16) {
      const int rows = std::min(16, h - y0);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
          const double fx = double(x) / w, fy = double(y0 + y) / h;
          seed = seed * 1664525 + 1013904223;
          const int grain = int(seed >> 28) - 8;
          auto channel = [&](double v) { return uint32_t(std::clamp(int(v) + grain, 0, 255)); };
          const double hill = std::sin(fx * 9 + std::sin(fy * 5) * 2) * 0.5 + 0.5;
          const double sky = fy < 0.45 + 0.1 * std::sin(fx * 7) ? 1.0 : 0.0;
          const uint32_t r = channel(sky * (90 + 100 * fy) + (1 - sky) * (60 + 90 * hill));
          const uint32_t g = channel(sky * (140 + 80 * fy) + (1 - sky) * (90 + 110 * hill * (1 - fy)));
          const uint32_t b = channel(sky * (200 + 50 * (1 - fx)) + (1 - sky) * (40 + 40 * fx));
          row[std::size_t(y) * w + x] = r << 16 | g << 8 | b;
        }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, photo, gc, uint16_t(w), uint16_t(rows), 0, int16_t(y0), 0,
                    screen_->root_depth, uint32_t(row.size() * 4), reinterpret_cast<const uint8_t*>(row.data()));
    }
    xcb_change_window_attributes(c_, back, XCB_CW_BACK_PIXMAP, &photo);
    xcb_clear_area(c_, 0, back, 0, 0, 0, 0);

    // Text windows: a terminal, an editor and a document, with core-font text.
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 5, "fixed");
    const int boxes[][4] = {{w / 20, h / 10, w * 4 / 10, h * 5 / 10},
                            {w / 2, h / 6, w * 45 / 100, h * 6 / 10},
                            {w / 8, h * 6 / 10, w * 5 / 10, h * 35 / 100}};
    const char* words[] = {"capture", "screen", "jpeg", "quality", "folder", "void", "return",
                           "int",     "the",    "of",   "Vorn",    "{",      "}",    "std::vector<uint8_t>",
                           "42",      "if",     "else"};
    for (int i = 0; i < 3; ++i) {
      const auto* b = boxes[i];
      const xcb_window_t win = Window(b[0], b[1], b[2], b[3], i == 0 ? 0x1e1e1e : 0xfafafa);
      const uint32_t values[] = {i == 0 ? 0xd0d0d0u : 0x202020u, i == 0 ? 0x1e1e1eu : 0xfafafau, font};
      const xcb_gcontext_t tgc = xcb_generate_id(c_);
      xcb_create_gc(c_, tgc, win, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);
      xcb_clear_area(c_, 0, win, 0, 0, 0, 0);
      for (int y = 14; y < b[3]; y += 14) {
        std::string line;
        while (int(line.size()) * 6 < b[2] - 12)
          line += std::string(words[(seed = seed * 1664525 + 1013904223) >> 28]) + " ";
        line.resize(std::min<std::size_t>(line.size(), 250));
        xcb_image_text_8(c_, uint8_t(line.size()), win, tgc, 6, int16_t(y), line.c_str());
      }
    }
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~Scenery() { xcb_disconnect(c_); }

private:
  xcb_window_t Window(int x, int y, int w, int h, uint32_t colour) {
    const xcb_window_t win = xcb_generate_id(c_);
    const uint32_t values[] = {colour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c_, win);
    return win;
  }
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

std::span<const std::uint8_t> Keep(std::span<const std::uint8_t> s) { return s; }

// The encode on 1, 2, 4, ... cores beside one libjpeg call: the process kept
// to that many CPUs (the encoder's pool, made at its first encode, with it),
// the frame in as many bands, the two ways taken in turn.
// Returns one call's median ms.
double BandRows(const std::string& size, const Frame& still, int quality, int samples) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  const std::string q = "q" + std::to_string(quality);
  double oneCall = 0;
  for (int n : {1, 2, 4, 8, 16}) {
    if (n > int(cpus.size())) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int i = 0; i < n; ++i) CPU_SET(cpus[std::size_t(i)], &some);
    sched_setaffinity(0, sizeof some, &some);
    JpegEncoder one(1), banded(n);
    one.Encode(still, quality);
    banded.Encode(still, quality);
    std::vector<double> single, bands;
    for (int i = 0; i < samples; ++i) {
      auto t0 = Clock::now();
      one.Encode(still, quality);
      auto t1 = Clock::now();
      banded.Encode(still, quality);
      single.push_back(Ms(t1 - t0));
      bands.push_back(Ms(Clock::now() - t1));
    }
    const Stats a = Summarise(single), b = Summarise(bands);
    if (n == 1) oneCall = a.median;
    Row(size,
        q + " encode in " + std::to_string(n) +
            (n == 1 ? " band on 1 core ms" : " bands on " + std::to_string(n) + " cores ms"),
        Fmt(b),
        Fixed(b.median / a.median) + " of one libjpeg-turbo call (" + Fixed(a.median, 1) + " ms)" +
            (n == 2 ? "; goal <= 0.6 at 3840x2160" : ""));
  }
  sched_setaffinity(0, sizeof all, &all);
  return oneCall;
}

// The time from a program's start to its tray icon's docking in the panel (the
// tray reparents it), and its resident memory 1 s later, idle.
std::optional<std::pair<double, long>> StartToTrayIcon(const std::vector<std::string>& argv,
                                                       const std::vector<std::string>& env) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  while (auto* e = xcb_poll_for_event(c)) free(e);
  const auto t0 = Clock::now();
  Process p(argv, env);
  std::optional<double> docked;
  pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
  while (!docked && Ms(Clock::now() - t0) < 10000) {
    while (auto* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
          reinterpret_cast<xcb_reparent_notify_event_t*>(e)->parent != screen->root && !docked)
        docked = Ms(Clock::now() - t0);
      free(e);
    }
    if (!docked) poll(&ready, 1, 100);
  }
  xcb_disconnect(c);
  std::optional<std::pair<double, long>> result;
  if (docked) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    result = std::make_pair(*docked, RssKiB(p.Pid()));
  }
  p.Signal(SIGTERM);
  p.Wait(5000);
  return result;
}

// `vorn --capture` as a script sees it, without a running copy and through
// one, each in turn with scrot -z; then Vorn's start to its tray icon and its
// memory idle, in turn with the minimal Qt Widgets tray program's.
void CommandRows(const std::string& size, const fs::path& out, const std::string& binary, int samples) {
  const fs::path home = out / "home", shots = out / "shots";
  fs::create_directories(home);
  fs::create_directories(out / "run");
  fs::permissions(out / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(shots);
  std::ofstream(out / "Vorn.ini") << "[Opcoes]\nDestino=" << shots.string() << "/\nQualidade=45\n";
  fs::copy_file(binary, out / "Vorn", fs::copy_options::overwrite_existing);
  for (const char* module : {"vorn-program.so", "vorn-capture.so"})
    fs::copy_file(fs::path(binary).parent_path() / module, out / module, fs::copy_options::overwrite_existing);
  const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (out / "run").string(),
                                        "PATH=/nonexistent:/usr/bin"};
  auto emptyShots = [&] {
    for (const auto& e : fs::directory_iterator(shots)) fs::remove(e.path());
    fs::remove(out / "s.jpg");
  };
  auto wrote = [&] {
    for (const auto& e : fs::directory_iterator(shots))
      if (WholeJpeg(e.path())) return true;
    return false;
  };
  const std::vector<std::string> capture = {(out / "Vorn").string(), "--capture"};
  const std::string scrotFile = (out / "s.jpg").string();
  auto vornRun = [&] { return ScriptRun(capture, env, wrote); };
  auto scrotRun = [&] {
    return ScriptRun({"scrot", "-z", "-o", "-q", "45", scrotFile}, {}, [&] { return WholeJpeg(scrotFile); });
  };
  const int runs = std::max(10, samples);
  auto pair = [&](const std::string& what, const std::string& note) {
    // The detached signals of the runs before have ended (a blink is 100 ms).
    const auto [vorn, scrot] = InTurn(vornRun, scrotRun, runs, [&] {
      emptyShots();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    if (vorn.empty()) return;
    Row(size, "q45 vorn --capture " + what + ", as a script sees it, ms", Fmt(Summarise(vorn)), note);
    Row(size, "q45 scrot -z in turn with it ms", Fmt(Summarise(scrot)));
    Row(size, "q45 vorn --capture " + what + " / scrot -z", Fixed(Summarise(vorn).median / Summarise(scrot).median),
        "in turn; " + RatioInterval(vorn, scrot) + (what[0] == 'w' ? "; goal <= 1.0 at 1920x1080" : ""));
  };
  pair("without a running copy", "the path printed and the process ended; the blink finishes after");
  {
    Process vorn({(out / "Vorn").string()}, env);
    WaitUntil(10000, [&] {
      return !RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(vorn.Pid())}).empty();
    });
    pair("through the running copy", "");
    vorn.Signal(SIGTERM);
    vorn.Wait(5000);
  }

  // Starts, in turn: the program, then the floor the toolkit sets.
  std::vector<double> vornStart, minimalStart;
  std::vector<double> vornRss, minimalRss;
  const int starts = std::max(5, samples / 3);
  for (int i = 0; i < starts; ++i) {
    const auto v = StartToTrayIcon({(out / "Vorn").string()}, env);
    const auto m = StartToTrayIcon({QT_TRAY_MINIMAL}, env);
    if (!v || !m) {
      std::fprintf(stderr, "bench: a start to the tray icon failed (%s)\n", v ? "the minimal program" : "Vorn");
      return;
    }
    vornStart.push_back(v->first);
    minimalStart.push_back(m->first);
    vornRss.push_back(double(v->second));
    minimalRss.push_back(double(m->second));
  }
  Row(size, "Vorn: start to tray icon ms", Fmt(Summarise(vornStart)), "to the icon's docking in the panel");
  Row(size, "minimal Qt Widgets tray program: start to tray icon ms", Fmt(Summarise(minimalStart)),
      "bench/qt_tray_minimal.cpp, in turn with Vorn");
  Row(size, "Vorn start to tray icon / minimal Qt Widgets tray program",
      Fixed(Summarise(vornStart).median / Summarise(minimalStart).median),
      "in turn; " + RatioInterval(vornStart, minimalStart) + "; goal <= 1.0");
  Row(size, "Vorn / minimal Qt Widgets tray program resident KiB, idle 1 s after the icon",
      Fixed(Summarise(vornRss).median, 0) + " / " + Fixed(Summarise(minimalRss).median, 0),
      Fixed(Summarise(vornRss).median / Summarise(minimalRss).median) + " of it; " +
          RatioInterval(vornRss, minimalRss) + "; goal <= 1.0");
}
}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 50;
  const fs::path out = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(getpid()));
  fs::create_directories(out);
  const std::string folder = out.string() + "/";

  Scenery scenery;
  // --commands: the command line's rows and the start's alone.
  if (argc > 2 && std::string(argv[2]) == "--commands") {
    const char* binary = std::getenv("VORN_BINARY");
    if (!binary) return 1;
    const auto grabbed = x11::CreateScreenGrabber()->Grab();
    CommandRows(std::to_string(grabbed.width) + "x" + std::to_string(grabbed.height), out, binary, samples);
    fs::remove_all(out);
    return 0;
  }
  auto grabber = x11::CreateScreenGrabber();
  JpegEncoder encoder;
  Frame frame = grabber->Grab();
  const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
  auto clear = [&] {
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  };

  for (int quality : {45, 90}) {
    const std::string q = "q" + std::to_string(quality);
    std::vector<double> grab, encode, write, pipeline, alone;
    std::int32_t next = 0;
    std::size_t bytes = 0;
    // The whole pipeline, as a capture runs it, in ms.
    auto pipelineMs = [&] {
      const auto t0 = Clock::now();
      frame = grabber->Grab();
      SaveNumberedFile(folder, next, [&] { return encoder.Encode(frame, quality); });
      return Ms(Clock::now() - t0);
    };
    // One still frame for the encode alone, with nothing else around it.
    frame = grabber->Grab();
    frame.WaitForRows(frame.height);
    std::vector<std::uint8_t> still(frame.bgrx, frame.bgrx + frame.stride * frame.height);
    const Frame stillFrame{frame.width, frame.height, frame.stride, still.data(), {}};
    // Each round measures all three ways in turn, so that they share the
    // machine's state (clock speed, caches, other load) as far as can be.
    for (int i = 0; i < samples; ++i) {
      // The stages one by one...
      auto t0 = Clock::now();
      frame = grabber->Grab();
      frame.WaitForRows(frame.height);
      auto t1 = Clock::now();
      const auto data = encoder.Encode(frame, quality);
      auto t2 = Clock::now();
      SaveNumberedFile(folder, next, [&] { return Keep(data); });
      auto t3 = Clock::now();
      grab.push_back(Ms(t1 - t0));
      encode.push_back(Ms(t2 - t1));
      write.push_back(Ms(t3 - t2));
      bytes = data.size();
      // ... the encode alone ...
      t0 = Clock::now();
      encoder.Encode(stillFrame, quality);
      alone.push_back(Ms(Clock::now() - t0));
      // ... and the whole pipeline, as a capture runs it.
      pipeline.push_back(pipelineMs());
    }
    // The pipeline again, each run after the pause the double clicks below
    // leave between captures: the cores have gone idle, as they have for a
    // user's capture.
    constexpr auto kBetweenDoubleClicks = std::chrono::milliseconds(600);  // past the double-click interval
    std::vector<double> idlePipeline;
    for (int i = 0; i < std::max(10, samples / 3); ++i) {
      std::this_thread::sleep_for(kBetweenDoubleClicks);
      idlePipeline.push_back(pipelineMs());
    }
    clear();
    const Stats p = Summarise(pipeline), a = Summarise(alone), ip = Summarise(idlePipeline);
    Row(size, q + " grab ms", Fmt(Summarise(grab)), "MIT-SHM, all bands");
    Row(size, q + " encode ms", Fmt(Summarise(encode)), std::to_string(bytes / 1024) + " KiB a file");
    Row(size, q + " write ms", Fmt(Summarise(write)));
    Row(size, q + " pipeline ms", Fmt(p));
    Row(size, q + " pipeline after 600 ms idle ms", Fmt(ip), "as between the double clicks below");
    Row(size, q + " encode alone ms", Fmt(a), "the same encode of a still frame");
    Row(size, q + " pipeline / encode alone", Fixed(p.median / a.median),
        "was <= 1.15 with the encode on one core; the grab weighs more beside the banded encode");

    const double oneCall = quality == 45 ? BandRows(size, stillFrame, quality, samples) : 0;

    // Other tools writing the same screen as JPEG at the same quality.
    const std::string qs = std::to_string(quality);
    const std::string maimQ = std::to_string(std::max(1, (quality + 5) / 10));
    const int runs = std::max(10, samples / 3);
    auto wrote = [](const std::string& file) { return [file] { return WholeJpeg(file); }; };
    const auto scrotTimes =
        TimeCommand({"scrot", "-z", "-o", "-q", qs, folder + "s.jpg"}, runs, clear, wrote(folder + "s.jpg"));
    const auto maimTimes =
        TimeCommand({"maim", "-f", "jpg", "-m", maimQ, folder + "m.jpg"}, runs, clear, wrote(folder + "m.jpg"));
    const auto importTimes = TimeCommand({"import", "-window", "root", "-quality", qs, folder + "i.jpg"}, runs, clear,
                                         wrote(folder + "i.jpg"));
    Row(size, q + " scrot process ms", FmtTimes(scrotTimes), "scrot -z");
    Row(size, q + " maim process ms", FmtTimes(maimTimes), "maim -m " + maimQ + " (its 1-10 scale)");
    Row(size, q + " import process ms", FmtTimes(importTimes));
    double fastest = 1e9;
    for (const auto* times : {&scrotTimes, &maimTimes, &importTimes})
      if (!times->empty()) fastest = std::min(fastest, Summarise(*times).median);

    // The program itself: an XTest double click on its tray icon, to the file's close.
    if (const char* binary = std::getenv("VORN_BINARY")) {
      const fs::path home = out / "home";
      fs::create_directories(home);
      fs::create_directories(out / "run");
      fs::permissions(out / "run", fs::perms::owner_all, fs::perm_options::replace);
      std::ofstream(out / "Vorn.ini") << "[Opcoes]\nDestino=" << folder << "shots/\nQualidade=" << quality << "\n";
      fs::create_directories(out / "shots");
      // The program keeps its options beside itself: run a copy from the bench folder.
      fs::copy_file(binary, out / "Vorn", fs::copy_options::overwrite_existing);
      for (const char* module : {"vorn-program.so", "vorn-capture.so"})
        fs::copy_file(fs::path(binary).parent_path() / module, out / module, fs::copy_options::overwrite_existing);
      Process vorn({(out / "Vorn").string()}, {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (out / "run").string(),
                                               "PATH=/nonexistent:/usr/bin"});
      std::string icon;
      WaitUntil(10000, [&] {
        icon = RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(vorn.Pid())});
        return !icon.empty();
      });
      const long idle = RssKiB(vorn.Pid());
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      const std::string where = RunOutput({"xdotool", "getwindowgeometry", "--shell", icon.substr(0, icon.find('\n'))});
      int x = 0, y = 0;
      std::sscanf(where.substr(where.find("X=")).c_str(), "X=%d\nY=%d", &x, &y);
      const int inotify = inotify_init1(IN_CLOEXEC);
      inotify_add_watch(inotify, (out / "shots").c_str(), IN_CLOSE_WRITE);
      xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, int16_t(x + 8), int16_t(y + 8), 0);
      // Double clicks count times, each after gap, timed from the second
      // click as the server saw it to the file's close.
      // With beside, each double click is followed, after the same gap, by
      // the pipeline run here, timed into beside: the two then share the
      // machine's state as far as can be.
      auto doubleClicks = [&](int count, std::chrono::milliseconds gap, std::vector<double>* beside = nullptr) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
          if (beside) {
            std::this_thread::sleep_for(gap);
            beside->push_back(pipelineMs());
          }
          std::this_thread::sleep_for(gap);
          for (int click = 0; click < 2; ++click) {
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            if (click == 0) xcb_flush(c), std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
          const auto t0 = Clock::now();
          char buffer[4096];
          pollfd ready{inotify, POLLIN, 0};
          if (poll(&ready, 1, 10000) <= 0 || read(inotify, buffer, sizeof buffer) <= 0) break;
          times.push_back(Ms(Clock::now() - t0) - 20.0);
        }
        return times;
      };
      std::vector<double> inTurn;
      // As many as the pipeline's own samples: the ratio to it is a goal, and
      // a median of a few double clicks moved it by a tenth from run to run.
      const std::vector<double> e2e = doubleClicks(samples, kBetweenDoubleClicks, &inTurn);
      // A capture on its own: past the 2 s after which the program gives back
      // what the last one held.
      const std::vector<double> alone = doubleClicks(std::max(5, samples / 10), std::chrono::milliseconds(2600));
      close(inotify);
      xcb_disconnect(c);
      const long after = RssKiB(vorn.Pid());
      // What the captures held goes 2 s after the last.
      std::this_thread::sleep_for(std::chrono::milliseconds(2200));
      const long settled = RssKiB(vorn.Pid());

      // `vorn --capture` through the running copy, the whole process to its
      // printed file, beside scrot's whole process and the in-process capture.
      const fs::path shots = out / "shots";
      auto emptyShots = [&] {
        for (const auto& e : fs::directory_iterator(shots)) fs::remove(e.path());
      };
      emptyShots();
      const auto request = TimeCommand(
          {(out / "Vorn").string(), "--capture"}, runs, emptyShots,
          [&] {
            for (const auto& e : fs::directory_iterator(shots))
              if (WholeJpeg(e.path())) return true;
            return false;
          },
          {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (out / "run").string(), "PATH=/nonexistent:/usr/bin"});
      vorn.Signal(SIGTERM);
      vorn.Wait(5000);
      if (!e2e.empty()) {
        const Stats e = Summarise(e2e);
        Row(size, q + " Vorn: double click to file ms", Fmt(e), "without the designed 20 ms pause");
        Row(size, q + " Vorn / fastest tool", Fixed(e.median / fastest), "goal <= 0.33");
        const Stats turn = Summarise(inTurn);
        Row(size, q + " pipeline after 600 ms idle, in turn with the double clicks, ms", Fmt(turn));
        Row(size, q + " Vorn: double click to file / pipeline after 600 ms idle", Fixed(e.median / turn.median),
            "in turn; " + RatioInterval(e2e, inTurn) + "; goal <= 1.10 at 1920x1080");
        Row(size, q + " Vorn: double click to file / pipeline run back to back", Fixed(e.median / p.median),
            "the cores kept awake");
        if (oneCall > 0)
          Row(size, q + " Vorn: double click to file / (grab + one libjpeg-turbo call)",
              Fixed(e.median / (Summarise(grab).median + oneCall)), "goal <= 0.85 at 3840x2160");
      }
      if (!alone.empty())
        Row(size, q + " Vorn: double click to file 2.6 s after the last, ms", Fmt(Summarise(alone)),
            "what a capture holds given back meanwhile and made ready in the pause");
      Row(size, q + " vorn --capture process ms", FmtTimes(request), "through the running copy, to the printed file");
      // What starting and ending any process costs, measured the same way.
      const auto bare = TimeCommand({"true"}, runs, [] {});
      Row(size, "a process that does nothing (true) ms", FmtTimes(bare), "start and end, for the rows below");
      if (!request.empty() && !bare.empty()) {
        const double command = Summarise(request).median;
        // Differences of medians taken apart: each with where it lies, as
        // the spread of the three samples leaves it.
        auto differenceRow = [&](const std::string& what, const std::vector<double>& minus, const std::string& note,
                                 const std::string& goal) {
          const auto [low, high] =
              MedianInterval({&request, &bare, &minus}, [](const auto& m) { return m[0] - m[1] - m[2]; });
          Row(size, q + what, Fixed(command - Summarise(bare).median - Summarise(minus).median, 1),
              note + "; 95 % interval " + Fixed(low, 1) + " to " + Fixed(high, 1) + goal);
        };
        differenceRow(" vorn --capture minus process and pipeline ms", pipeline,
                      "the request path and the program's own", "");
        // The capture the running copy makes from its tray, against the one it makes for a request.
        if (!e2e.empty())
          differenceRow(" vorn --capture minus process and double click to file ms", e2e, "the request path alone",
                        "; goal < 5");
        if (!scrotTimes.empty())
          Row(size, q + " vorn --capture / scrot -z", Fixed(command / Summarise(scrotTimes).median));
      }
      Row(size, q + " Vorn resident KiB idle / after captures / 2.2 s later",
          std::to_string(idle) + " / " + std::to_string(after) + " / " + std::to_string(settled),
          "goal: within 4 MiB of idle 2 s after (" + Fixed((settled - idle) / 1024.0, 1) + " MiB)");
      if (quality == 45) {
        // The floor the toolkit sets: a Qt Widgets tray program doing the least,
        // measured as Vorn is, once its icon shows.
        Process minimal({QT_TRAY_MINIMAL}, {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (out / "run").string()});
        WaitUntil(10000, [&] {
          return !RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(minimal.Pid())}).empty();
        });
        const long floor = RssKiB(minimal.Pid());
        minimal.Signal(SIGTERM);
        minimal.Wait(5000);
        Row(size, "minimal Qt Widgets tray program resident KiB idle", std::to_string(floor),
            "bench/qt_tray_minimal.cpp: an icon, its menu, a hidden window of a few controls");
        Row(size, "Vorn resident idle / minimal Qt Widgets tray program", Fixed(double(idle) / double(floor)),
            "goal: idle <= 30 MiB (" + Fixed(idle / 1024.0, 1) + " MiB)");
      }
      clear();
    }
  }

  // Memory of the capture objects over many captures.
  {
    std::int32_t next = 0;
    long after10 = 0;
    for (int i = 1; i <= 1000; ++i) {
      frame = grabber->Grab();
      const std::string name = SaveNumberedFile(folder, next, [&] { return encoder.Encode(frame, 45); });
      fs::remove(name);
      if (i == 10) after10 = RssKiB();
    }
    Row(size, "pipeline resident KiB after 10 / 1000 captures",
        std::to_string(after10) + " / " + std::to_string(RssKiB()), "goal: no growth");
  }

  // The first capture of a run in an empty folder, then in one that already holds
  // 100,000 numbered files (medians of a few runs each).
  {
    auto firstCapture = [&](int runs) {
      std::vector<double> times;
      for (int run = 0; run < runs; ++run) {
        std::int32_t next = 0;
        frame = grabber->Grab();
        const auto t0 = Clock::now();
        const std::string name = SaveNumberedFile(folder, next, [&] { return encoder.Encode(frame, 45); });
        times.push_back(Ms(Clock::now() - t0));
        fs::remove(name);
      }
      return Summarise(times);
    };
    Row(size, "first capture, empty folder, ms", Fmt(firstCapture(20)));
    for (int i = 0; i < 100000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%08d.jpg", i);
      std::ofstream(folder + name);
    }
    Row(size, "first capture, 100,000 files present, ms", Fmt(firstCapture(20)), "folder read once; goal < 50");
  }
  if (const char* binary = std::getenv("VORN_BINARY")) CommandRows(size, out / "commands", binary, samples);
  fs::remove_all(out);
  return 0;
}
