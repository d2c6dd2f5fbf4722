#pragma once

// Reading a compositor's events with a bound: a compositor that has stopped
// (frozen, or stopped by a debugger) must not hold up the program.
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <memory>

namespace wayland {

using Deadline = std::chrono::steady_clock::time_point;

// A connection of our own, closed when it goes.
struct DisplayDeleter {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using DisplayPtr = std::unique_ptr<wl_display, DisplayDeleter>;

inline Deadline DeadlineIn(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

// Reads and handles the compositor's events until done() holds; false when the
// connection fails or the deadline passes first.
inline bool DispatchUntil(wl_display* display, Deadline deadline, const std::function<bool()>& done) {
  while (!done()) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) return false;
    if (done()) {
      wl_display_cancel_read(display);
      return true;
    }
    wl_display_flush(display);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, int(left)) <= 0) {
      wl_display_cancel_read(display);
      return false;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

// A round trip: every request sent so far has been handled and its events
// read. False when the compositor does not answer by the deadline.
inline bool RoundTrip(wl_display* display, Deadline deadline) {
  bool done = false;
  wl_callback* sync = wl_display_sync(display);
  static const wl_callback_listener kDone = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(sync, &kDone, &done);
  const bool answered = DispatchUntil(display, deadline, [&] { return done; });
  wl_callback_destroy(sync);
  return answered;
}

}  // namespace wayland
