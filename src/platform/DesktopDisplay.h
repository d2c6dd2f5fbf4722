#pragma once

// The desktop's display.
class DesktopDisplay {
public:
  virtual ~DesktopDisplay() = default;
  // Whether it can be reached. Where it can, a connection of its own stays
  // open from then on, to tell when the display has gone.
  virtual bool Available() = 0;
  // Which display system a toolkit connection belongs to.
  enum class Connection { X11, Wayland };
  // The toolkit's own connection to the display (an xcb_connection_t on X11,
  // a wl_display on Wayland), once the toolkit has one: Lost() looks at it
  // from then on, since the server may close the toolkit's connection a moment
  // before the others. A connection to another kind of display is ignored
  // (the toolkit on XWayland, say).
  virtual void FollowToolkitConnection(void* connection, Connection kind) = 0;
  // Whether the display has gone: the toolkit's connection, or else the one
  // that Available() opened, has broken; waiting up to waitMs for that, since
  // a server that goes closes its connections one after the other. Looks at
  // nothing but a socket, so it may be asked from a signal handler.
  virtual bool Lost(int waitMs) const = 0;
  // From now on every end that the display's loss brings about (the display
  // library's fatal I/O error; a crash or abort in the toolkit that follows
  // the loss) ends the process through os::EndProcess, saying kDisplayLost.
  // Any other crash stays a crash.
  virtual void EndProcessWhenLost() = 0;
};

inline constexpr const char* kDisplayLost = "the connection to the display was lost";

// How long a display server that is going takes at most to close the last of
// its connections: a crash or fatal message in the toolkit may come from its
// own connection's end a moment before ours.
inline constexpr int kDisplayLossSettlesMs = 1000;
