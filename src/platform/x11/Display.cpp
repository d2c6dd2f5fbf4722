#include "platform/DesktopDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/x11/X11.h"
#include "platform/x11/XcbConnection.h"

namespace {

void (*lostHandler)() = nullptr;

// Xlib (under the toolkit) calls this when the connection breaks; it must not return.
int OnIoError(::Display*) {
  if (lostHandler) lostHandler();
  std::fflush(nullptr);
  std::_Exit(0);
}

class X11Display : public DesktopDisplay {
public:
  bool Available() const override { return ConnectDisplay(nullptr) != nullptr; }
  void WhenLost(void (*onLost)()) override {
    lostHandler = onLost;
    XSetIOErrorHandler(OnIoError);
  }
};

}  // namespace

namespace x11 {
std::unique_ptr<DesktopDisplay> CreateDisplay() { return std::make_unique<X11Display>(); }
}  // namespace x11
