// The process entry: one instance per session, the main window hidden behind
// its tray icon, every error shown to the user, exit code 0 on every path.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Version.h"
#include "app/CaptureRequests.h"
#include "app/Services.h"
#include "app/SingleInstanceChecker.h"
#include "core/Exception.h"
#include "os/Memory.h"
#include "os/ProcessEnd.h"
#include "ui/qt/ErrorGuard.h"
#include "ui/qt/Main.h"
#include "ui/qt/Toolkit.h"

namespace {

// Programs started at login often come up before the panel that hosts their icon.
constexpr int kTrayHostWaitMs = 30000;

void LoadTahoma() {
  const char* tahoma = "/usr/share/wine/fonts/tahoma.ttf";
  if (QFile::exists(tahoma)) QFontDatabase::addApplicationFont(tahoma);
}

}  // namespace

namespace {

// Picks the toolkit's platform; false when there is no display to run on (the
// toolkit would abort). The desktop's display is reached whatever platform the
// user forces on the toolkit: that connection of our own is how the display's
// end is told from the toolkit's other ends.
bool DisplayToRunOn(EntryServices& services) {
  if (!services.toolkitPlatforms.empty()) ::setenv("QT_QPA_PLATFORM", services.toolkitPlatforms.c_str(), 0);
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = qpa ? qpa : "";
  const bool needsTheDisplay = platform.empty() || platform == "xcb" || platform == services.toolkitPlatforms ||
                               platform.rfind("wayland", 0) == 0;
  return services.display->Available() || !needsTheDisplay;
}

std::string ExecutablePath() { return QCoreApplication::applicationFilePath().toLocal8Bit().toStdString(); }

int RunProgram(char** argv) {
  os::UseOneHeap();
  EntryServices services = CreateEntryServices();
  // A logout or kill that comes while we start up still ends us in order.
  services.termination->Catch();
  // Whatever ends the process from here on, a library's exit() or the
  // display's loss included, ends it with exit code 0 and at most one line.
  os::EndEveryExitWithCodeZero();
  FollowToolkitMessages(*services.display);
  kel::SingleInstanceChecker checker(std::move(services.lock), "Vorn");
  // Another copy runs: nothing to say. Anything else that ends the start says why.
  if (!checker.Acquired()) {
    if (const std::string problem = checker.Problem(); !problem.empty())
      os::EndProcess(("cannot start: " + problem).c_str());
    return 0;
  }

  // Without a display there is nobody to show anything to: end here with the
  // exit code of every other path.
  if (!DisplayToRunOn(services)) os::EndProcess(kNoDisplay);
  // The toolkit connects to the display while the application object is made.
  services.display->EndProcessWhenLost();

  // The toolkit takes no arguments of its own (-platform, -style, ...).
  int noArguments = 1;
  VornApplication application(noArguments, argv);
  application.setApplicationName("Vorn");
  application.setApplicationVersion(VORN_VERSION);
  application.setDesktopFileName(VORN_APP_ID);
  application.setQuitOnLastWindowClosed(false);
  // Again: the toolkit has put in a display-loss handler of its own.
  services.display->EndProcessWhenLost();
  FollowToolkitConnection(*services.display);
  LoadToolkitTranslation(application);
  InitResources();
  application.setWindowIcon(VornIcon());
  // A logout or kill ends the program in order, also while the start-up error
  // box waits for its OK.
  TMainForm* mainForm = nullptr;
  services.termination->Watch([&mainForm] {
    if (mainForm)
      mainForm->EndSession();
    else
      QCoreApplication::exit(0);
  });

  Guarded([&] {
    LoadTahoma();
    // What the desktop lacks for a tray is said at once, and again in the box
    // once the wait is over.
    const std::string missing = services.tray->MissingHost();
    if (!missing.empty()) std::fprintf(stderr, "Vorn: %s.\n", missing.c_str());
    switch (services.tray->WaitForHost(kTrayHostWaitMs, [&] { return services.termination->Requested(); })) {
      case TrayWait::Interrupted: return;
      case TrayWait::TimedOut:
        throw Exception(missing.empty() ? std::string(kNoTrayIcon)
                                        : std::string(kNoTrayIcon) + ".\n\n" + missing + ".");
      case TrayWait::Present: break;
    }
    TMainForm form(CreateMainFormPlatform(ExecutablePath()));
    mainForm = &form;
    // `vorn --capture` from now on reaches this copy.
    const auto window = std::make_shared<MainFormHandlers*>(&form);
    if (const std::string problem = ServeCaptureRequests(*services.channel, window); !problem.empty())
      std::fprintf(stderr, "Vorn: vorn --capture cannot reach this copy: %s\n", problem.c_str());
    // Once the tray icon is in: the theme's icon, where the desktop has one,
    // takes the place of the program's pictures (reading the theme would
    // hold the icon back), and what the start used and let go goes back
    // before the program idles.
    const auto settle = [&form] {
      form.UseThemedIcon();
      os::ReturnFreeMemory();
    };
    QTimer::singleShot(0, &form, settle);
    application.exec();
    *window = nullptr;
    // Nothing of ours stays to be found once a new copy can start.
    services.channel.reset();
    checker.Release();
    mainForm = nullptr;
  });
  return 0;
}

}  // namespace

// The tray program. Called by the launcher with termination requests held
// back; catching them lets through any that came meanwhile.
extern "C" __attribute__((visibility("default"))) int VornEntry(int, char** argv) { return RunProgram(argv); }

// `vorn --capture` when no copy takes requests, where the desktop's service
// needs the toolkit (the launcher asked): one capture in this process,
// without a tray or the instance lock.
extern "C" __attribute__((visibility("default"))) void VornCaptureHere(char** argv, CaptureAnswer* answer) {
  EntryServices services = CreateEntryServices();
  // A script's Ctrl-C ends a capture as it ends any command.
  services.termination->EndAtOnce();
  if (!DisplayToRunOn(services)) {
    *answer = {CaptureAnswer::Kind::Failed, kNoDisplay};
    return;
  }
  // The toolkit's chatter (a missing XDG_RUNTIME_DIR, say) stays off the
  // terminal, as the tray's does; a display lost ends with the usual line.
  FollowToolkitMessages(*services.display);
  // The toolkit stays up: the launcher ends the process once the answer is
  // out, without the toolkit's teardown (which would first read the whole
  // font configuration, never needed before).
  static int noArguments = 1;
  new QGuiApplication(noArguments, argv);
  *answer = CaptureOnce(CreateMainFormPlatform(ExecutablePath()));
}
