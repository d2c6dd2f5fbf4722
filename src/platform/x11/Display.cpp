#include "platform/Display.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/XcbConnection.h"

bool DisplayAvailable() { return ConnectDisplay(nullptr) != nullptr; }

namespace {
void (*lostHandler)() = nullptr;

// Xlib (under the toolkit) calls this when the connection breaks; it must not return.
int OnIoError(Display*) {
  if (lostHandler) lostHandler();
  std::fflush(nullptr);
  std::_Exit(0);
}
}  // namespace

void WhenDisplayLost(void (*onLost)()) {
  lostHandler = onLost;
  XSetIOErrorHandler(OnIoError);
}
