#pragma once

#include <xcb/xcb.h>
#include <cstdlib>
#include <memory>
#include <string>

// RAII for XCB connections and replies.
struct XcbDisconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// A connection to the default display, or null when none can be opened.
inline XcbConnectionPtr ConnectDisplay(int* screenNumber) {
  XcbConnectionPtr connection(xcb_connect(nullptr, screenNumber));
  if (connection && xcb_connection_has_error(connection.get())) connection.reset();
  return connection;
}

inline xcb_screen_t* NthScreen(xcb_connection_t* connection, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (; it.rem; --number, xcb_screen_next(&it))
    if (number == 0) return it.data;
  return nullptr;
}

inline xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists = false) {
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, onlyIfExists, static_cast<uint16_t>(name.size()), name.c_str()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits until the server has handled every request sent so far.
inline void SyncConnection(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
