#include "platform/TrayHost.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/x11/X11.h"
#include "platform/x11/XcbConnection.h"

namespace {

// An XEmbed tray host owns the selection _NET_SYSTEM_TRAY_S<screen> and, when it
// takes it, announces itself with a MANAGER client message to the root window.
TrayWait WaitForTrayHost(int timeoutMs, const std::function<bool()>& otherHost,
                         const std::function<bool()>& interrupted) {
  if (otherHost && otherHost()) return TrayWait::Present;
  int screenNumber = 0;
  auto connection = ConnectDisplay(&screenNumber);
  if (!connection) return TrayWait::TimedOut;
  xcb_connection_t* c = connection.get();
  xcb_screen_t* screen = NthScreen(c, screenNumber);
  if (!screen) return TrayWait::TimedOut;

  const xcb_atom_t selection = InternAtom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  const xcb_atom_t manager = InternAtom(c, "MANAGER");

  // Listen first, then look, so that a host arriving in between is not missed.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
  if (owner && owner->owner != XCB_WINDOW_NONE) return TrayWait::Present;

  // Other hosts cannot be watched from here: they are asked twice a second.
  constexpr int kOtherHostIntervalMs = 500;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
      if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
      if (message->type == manager && message->format == 32 && message->data.data32[1] == selection)
        return TrayWait::Present;
    }
    if (xcb_connection_has_error(c)) return TrayWait::TimedOut;
    if (interrupted && interrupted()) return TrayWait::Interrupted;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return TrayWait::TimedOut;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    const int wait = otherHost ? std::min<int>(int(left), kOtherHostIntervalMs) : int(left);
    const int ready = ::poll(&fd, 1, wait);
    if (ready < 0 && errno != EINTR) return TrayWait::TimedOut;
    if (ready == 0 && otherHost && otherHost()) return TrayWait::Present;
  }
}

class X11TrayHost : public TrayHost {
public:
  explicit X11TrayHost(std::function<bool()> otherHost) : otherHost_(std::move(otherHost)) {}
  TrayWait WaitForHost(int timeoutMs, const std::function<bool()>& interrupted) override {
    return WaitForTrayHost(timeoutMs, otherHost_, interrupted);
  }

private:
  std::function<bool()> otherHost_;
};

}  // namespace

namespace x11 {
std::unique_ptr<TrayHost> CreateTrayHost(std::function<bool()> otherHost) {
  return std::make_unique<X11TrayHost>(std::move(otherHost));
}
}  // namespace x11
