// `vorn --capture` when no copy takes requests, where the desktop's service
// needs no toolkit (X11, wlroots' screen copy): the one capture, through the
// same capture code as the tray's, in a process that loads nothing of the
// toolkit. It has no event loop and no windows: what the capture leaves for
// later is run once it is over, and a failure is one line on the terminal.
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "app/CaptureRequests.h"
#include "app/CommandLine.h"
#include "app/linux/Platform.h"
#include "platform/x11/X11.h"
#include "ui/common/Guarded.h"

namespace {

// What was left to run once what runs now is done. Actions left for a later
// time are dropped: in a process that ends after its capture, they could
// only give back what its end gives back.
std::deque<std::function<void()>>& Pending() {
  static std::deque<std::function<void()>> pending;
  return pending;
}

void RunPending() {
  while (!Pending().empty()) {
    const std::function<void()> action = std::move(Pending().front());
    Pending().pop_front();
    action();
  }
}

}  // namespace

void RunLater(std::function<void()> action, int afterMs) {
  if (afterMs <= 0) Pending().push_back(std::move(action));
}

void ShowException(const std::string& message) { ReportCapture({CaptureAnswer::Kind::Failed, message}); }
void ShowExceptionLater(const std::string& message) {
  RunLater([message] { ShowException(message); });
}

// The capture, with *answer its outcome; false, with nothing done, where the
// desktop's service needs the toolkit (the program module's VornCaptureHere
// captures there). executablePath: where the options file is looked for.
extern "C" __attribute__((visibility("default"))) bool VornCaptureAlone(const char* executablePath,
                                                                        CaptureAnswer* answer) {
  if (!WaylandSession() && !x11::DisplayOpens()) {
    // Another platform of the toolkit's, named by the user, may run without
    // a display: the program finds out.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "xcb") return false;
    *answer = {CaptureAnswer::Kind::Failed, kNoDisplay};
    return true;
  }
  std::unique_ptr<ScreenGrabber> screen = CreateToolkitFreeScreenGrabber();
  if (!screen) return false;
  *answer = CaptureOnce(PlatformAround(std::move(screen), executablePath));
  RunPending();
  return true;
}
