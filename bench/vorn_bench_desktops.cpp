// Measures the capture in headless GNOME Shell and KDE Plasma sessions
// (1920x1080): the program from the tray icon's activation to the finished
// file, alternating with a direct desktop portal call and with the desktop's
// own screenshot tool (gnome-screenshot, spectacle), each a whole process.
// Prints markdown table rows; see bench/run.
// Usage: vorn_bench_desktops [SAMPLES [gnome | kde] [--alone]]: one desktop
// only, and with --alone only `vorn --capture` without a running copy. Where
// VORN_EARLIER names the folder of another build's Vorn, that build's
// `vorn --capture` without a running copy is measured in the same turns.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "GnomeSession.h"
#include "KdeSession.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The program in a folder of the session's, saving at quality 45 into shots/.
struct Program {
  // Unless start is false, the tray copy is started at once (else by Start()).
  Program(const DesktopSession& session, bool registered, bool start = true, const std::string& from = "",
          const std::string& folder = "app")
      : session(session), app(session.Folder() + "/" + folder) {
    fs::create_directories(app + "/shots");
    fs::permissions(app, fs::perms::all);
    fs::permissions(app + "/shots", fs::perms::all);
    const fs::path binary = from.empty() ? fs::path(std::getenv("VORN_BINARY")) : fs::path(from) / "Vorn";
    for (const char* file :
         {"Vorn", "vorn-program.so", "vorn-capture.so", "Vorn.chm", "vorn.desktop", "register-desktop"})
      fs::copy_file(binary.parent_path() / file, app + "/" + file);
    WriteFile(app + "/Vorn.ini", "[Opcoes]\nDestino=" + app + "/shots/\nQualidade=45\n");
    fs::permissions(app + "/Vorn.ini", fs::perms(0644));
    if (registered) RunOutput(session.AsSessionUser({app + "/register-desktop"}));
    if (start) Start();
  }
  void Start() {
    const auto before = session.TrayItems();
    vorn = std::make_unique<Process>(session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", app + "/Vorn"}));
    WaitUntil(20000, [&] {
      for (const auto& name : session.TrayItems())
        if (std::find(before.begin(), before.end(), name) == before.end()) item = name;
      return !item.empty();
    });
  }
  ~Program() {
    if (vorn) vorn->Signal(SIGTERM);
  }
  // From the first activation to the next numbered file's appearance (files
  // appear whole, under their name).
  double Capture(const DesktopSession& session, int activations) {
    char name[32];
    std::snprintf(name, sizeof name, "/shots/%08d.jpg", next++);
    const auto t0 = Clock::now();
    for (int i = 0; i < activations; ++i)
      session.Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
    const auto written = [&] { return fs::exists(app + name); };
    if (!WaitUntil(20000, written, 1)) return -1;
    return Ms(Clock::now() - t0);
  }

  // `vorn --capture` as a whole process, through the running copy; -1 when it fails.
  double Command(const DesktopSession& session) {
    const auto t0 = Clock::now();
    Process request(session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", app + "/Vorn", "--capture"}));
    const bool written = request.Wait(60000) == 0;
    const double ms = Ms(Clock::now() - t0);
    // That picture took a number too: the next activation's file is the one after.
    next = int(std::distance(fs::directory_iterator(app + "/shots"), fs::directory_iterator()));
    return written ? ms : -1;
  }

  const DesktopSession& session;
  std::string app, item;
  std::unique_ptr<Process> vorn;
  int next = 0;
};

// The clock starts before the process is created, so starting it, its work and its end all count.
double TimeProcess(const std::vector<std::string>& argv) {
  const auto t0 = Clock::now();
  Process p(argv);
  p.Wait(60000);
  return Ms(Clock::now() - t0);
}

// The ratio of two measures' medians and where it lies, where both were measured.
void RatioRow(const std::string& desktop, const std::string& what, const std::vector<double>& measure,
              const std::vector<double>& against, const std::string& goal) {
  if (!measure.empty() && !against.empty())
    Row("1920x1080 " + desktop, what, Fixed(Summarise(measure).median / Summarise(against).median),
        RatioInterval(measure, against) + (goal.empty() ? "" : "; " + goal));
}

// A measure without samples prints no row, since Summarise indexes into the sorted times and needs
// at least one.
void Rows(const std::string& desktop, const std::vector<std::pair<std::string, std::vector<double>>>& measures) {
  for (const auto& [what, times] : measures)
    if (!times.empty()) Row("1920x1080 " + desktop, what, Fmt(Summarise(times)));
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 20;
  bool gnome = true, kde = true, alone = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "gnome") kde = false;
    if (word == "kde") gnome = false;
    if (word == "--alone") alone = true;
  }
  const char* earlierFolder = std::getenv("VORN_EARLIER");
  const std::string earlier = earlierFolder ? earlierFolder : "";
  const std::string portalGrab = std::string(std::getenv("VORN_BUILD_DIR")) + "/tests/portal_grab";
  if (gnome) {
    GnomeSession session;
    if (!session.Ready()) {
      std::fputs("vorn_bench_desktops: GNOME Shell did not start\n", stderr);
      return 1;
    }
    session.AllowScreenshots();
    Program program(session, false, false);
    std::unique_ptr<Program> before;
    if (!earlier.empty()) before = std::make_unique<Program>(session, false, false, earlier, "earlier");
    // Without a running copy first, in turn with a plain client of the portal
    // (the toolkit's D-Bus and image reader) and with Vorn's own portal
    // grabber in a small process (which reads the picture as Vorn does).
    {
      const std::string plainClient = std::string(std::getenv("VORN_BUILD_DIR")) + "/portal_call";
      std::vector<double> lone, plain, portal, earlierLone;
      for (int i = 0; i < samples; ++i) {
        if (const double c = program.Command(session); c >= 0) lone.push_back(c);
        plain.push_back(TimeProcess(session.AsSessionUser({plainClient})));
        if (before)
          if (const double c = before->Command(session); c >= 0) earlierLone.push_back(c);
        portal.push_back(TimeProcess(session.AsSessionUser({portalGrab, "60000", "--once"})));
      }
      Rows("GNOME", {{"vorn --capture without a running copy, process ms", lone},
                     {"plain portal client in turn with it (bench/portal_call.cpp), process ms", plain},
                     {"direct portal call in turn with it (Vorn's grabber), whole process ms", portal},
                     {"the earlier build's vorn --capture without a running copy, process ms", earlierLone}});
      RatioRow("GNOME", "vorn --capture without a running copy / plain portal client", lone, plain, "goal <= 1.0");
      RatioRow("GNOME", "vorn --capture without a running copy / direct portal call (Vorn's grabber)", lone, portal,
               "goal <= 1.0");
      RatioRow("GNOME", "vorn --capture without a running copy / the earlier build's", lone, earlierLone, "");
    }
    if (!alone) {
      program.Start();
      std::vector<double> vorn, command, portal, tool;
      for (int i = 0; i < samples; ++i) {
        const double t = program.Capture(session, 1);
        if (t >= 0) vorn.push_back(t);
        if (const double c = program.Command(session); c >= 0) command.push_back(c);
        portal.push_back(TimeProcess(session.AsSessionUser({portalGrab, "60000", "--once"})));
        tool.push_back(
            TimeProcess(session.AsSessionUser({"gnome-screenshot", "-f", session.Folder() + "/app/gnome.png"})));
      }
      Rows("GNOME", {{"Vorn: activation to file ms (portal, q45)", vorn},
                     {"vorn --capture process ms", command},
                     {"direct portal call, whole process ms", portal},
                     {"gnome-screenshot -f process ms", tool}});
      RatioRow("GNOME", "vorn --capture / direct portal call", command, portal, "goal <= 1.1");
    }
  }
  if (kde) {
    KdeSession session({.outputs = 1, .portal = false});
    if (!session.Ready()) {
      std::fputs("vorn_bench_desktops: KWin and plasmashell did not start\n", stderr);
      return 1;
    }
    // A minimal client of KWin's service, let in by a desktop file of its own as Vorn is.
    const std::string client = session.Folder() + "/kwin_grab";
    fs::copy_file(std::string(std::getenv("VORN_BUILD_DIR")) + "/kwin_grab", client);
    fs::permissions(client, fs::perms(0755));
    RunOutput(session.AsSessionUser(
        {"sh", "-c",
         "dir=\"${XDG_DATA_HOME:-$HOME/.local/share}/applications\" && mkdir -p \"$dir\" && printf '%s\\n' "
         "'[Desktop Entry]' Type=Application Name=kwin_grab NoDisplay=true \"Exec=$0\" "
         "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 > \"$dir/kwin-grab.desktop\"",
         client}));
    Program program(session, true, false);
    std::unique_ptr<Program> before;
    if (!earlier.empty()) before = std::make_unique<Program>(session, true, false, earlier, "earlier");
    const std::string clientFile = session.Folder() + "/app/client.jpg";
    auto runClient = [&] {
      int code = -1;
      RunOutput(session.AsSessionUser({"env", "-u", "QT_QPA_PLATFORM", client, clientFile}), 20000, &code);
      return code == 0;
    };
    // KWin reads new desktop files a little after they are written.
    const bool clientLetIn = WaitUntil(30000, runClient, 500);
    // Without a running copy first, in turn with the minimal client.
    if (clientLetIn) {
      std::vector<double> lone, minimal, earlierLone;
      for (int i = 0; i < samples; ++i) {
        if (const double c = program.Command(session); c >= 0) lone.push_back(c);
        const auto t0 = Clock::now();
        if (runClient()) minimal.push_back(Ms(Clock::now() - t0));
        if (before)
          if (const double c = before->Command(session); c >= 0) earlierLone.push_back(c);
      }
      Rows("KDE", {{"vorn --capture without a running copy, process ms", lone},
                   {"minimal KWin client in turn with it, process ms", minimal},
                   {"the earlier build's vorn --capture without a running copy, process ms", earlierLone}});
      RatioRow("KDE", "vorn --capture without a running copy / minimal KWin client", lone, minimal, "goal <= 1.0");
      RatioRow("KDE", "vorn --capture without a running copy / the earlier build's", lone, earlierLone, "");
    }
    if (alone) return 0;
    program.Start();
    std::vector<double> vorn, command, minimal, tool;
    for (int i = 0; i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the double-click interval
      const double t = program.Capture(session, 2);
      if (t >= 0) vorn.push_back(t);
      if (const double c = program.Command(session); c >= 0) command.push_back(c);
      if (clientLetIn) {
        const auto t0 = Clock::now();
        if (runClient()) minimal.push_back(Ms(Clock::now() - t0));
      }
      tool.push_back(TimeProcess(
          session.AsSessionUser({"spectacle", "-b", "-n", "-f", "-o", session.Folder() + "/app/spectacle.png"})));
    }
    if (!clientLetIn) std::fputs("vorn_bench_desktops: KWin did not let the minimal client in\n", stderr);
    Rows("KDE", {{"Vorn: double click to file ms (KWin ScreenShot2, q45)", vorn},
                 {"vorn --capture process ms", command},
                 {"minimal KWin client process ms (bench/kwin_grab.cpp, q45)", minimal},
                 {"spectacle -b -n -f process ms", tool}});
    RatioRow("KDE", "vorn --capture / minimal KWin client", command, minimal, "goal <= 1.0");
  }
  return 0;
}
