// The process entry: one instance per session, the main window hidden behind
// its tray icon, every error shown to the user, exit code 0 on every path.
#include <QFile>
#include <QFontDatabase>
#include <optional>

#include "Main.h"
#include "app/SingleInstanceChecker.h"
#include "core/Exception.h"
#include "platform/TerminationSignals.h"
#include "platform/TrayHost.h"
#include "ui/ErrorGuard.h"
#include "ui/StatusNotifierHost.h"

namespace {

// Programs started at login often come up before the panel that hosts their icon.
constexpr int kTrayHostWaitMs = 30000;

void LoadTahoma() {
  const char* tahoma = "/usr/share/wine/fonts/tahoma.ttf";
  if (QFile::exists(tahoma)) QFontDatabase::addApplicationFont(tahoma);
}

}  // namespace

TMainForm* MainForm = nullptr;

int main(int argc, char** argv) {
  kel::SingleInstanceChecker checker("Vorn");
  CatchTerminationSignals();

  VornApplication application(argc, argv);
  application.setApplicationName("Vorn");
  application.setApplicationVersion("5.0.0.0");
  application.setDesktopFileName("vorn");
  application.setQuitOnLastWindowClosed(false);
  application.setWindowIcon(QIcon(":/vorn.png"));

  Guarded([&] {
    LoadTahoma();
    switch (WaitForTrayHost(kTrayHostWaitMs, StatusNotifierHostPresent)) {
      case TrayWait::Interrupted: return;
      case TrayWait::TimedOut: throw Exception("Cannot create shell notification icon");
      case TrayWait::Present: break;
    }
    TMainForm form(MainFormPlatform::Real());
    MainForm = &form;
    WatchTerminationSignals([&form] { form.EndSession(); });
    application.exec();
    checker.Release();
    MainForm = nullptr;
  });
  return 0;
}
