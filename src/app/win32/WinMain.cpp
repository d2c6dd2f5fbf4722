// The process entry of the Windows build: one instance per session, the main
// window hidden behind its tray icon, every error shown to the user, exit code
// 0 on every path.
#include "ui/win32/Main.h"
// Main.h brings windows.h, which the common controls' header builds on.
#include <commctrl.h>

#include "app/Services.h"
#include "app/SingleInstanceChecker.h"
#include "core/Exception.h"
#include "platform/win32/Win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Guarded([] {
    EntryServices services = CreateEntryServices();
    kel::SingleInstanceChecker checker(std::move(services.lock), "Vorn");
    if (!checker.Acquired()) {
      // Another copy runs: nothing to say. Anything else is shown.
      if (const std::string problem = checker.Problem(); !problem.empty())
        throw Exception("Vorn cannot start: " + problem);
      return;
    }

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);
    TMainForm form(CreateMainFormPlatform(win32::ExecutablePath()));
    RunMessageLoop(form);
    // A new instance may start while this one finishes.
    checker.Release();
  });
  return 0;
}
