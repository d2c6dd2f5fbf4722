#include "platform/DesktopDisplay.h"

#include <X11/Xlib.h>

#include "os/ProcessEnd.h"
#include "platform/posix/Posix.h"
#include "platform/x11/X11.h"
#include "platform/x11/XcbConnection.h"

namespace {

// Xlib (under the toolkit) calls this when the connection breaks; it must not return.
int OnIoError(::Display*) { os::EndProcess(kDisplayLost); }

class X11Display : public DesktopDisplay {
public:
  bool Available() override {
    if (!connection_) connection_ = ConnectDisplay(nullptr);
    return bool(connection_);
  }
  void FollowToolkitConnection(void* connection, Connection kind) override {
    if (kind != Connection::X11) return;
    if (connection) toolkitFd_ = xcb_get_file_descriptor(static_cast<xcb_connection_t*>(connection));
  }
  bool Lost(int waitMs) const override {
    if (toolkitFd_ >= 0) return posix::PeerGone(toolkitFd_, waitMs);
    return connection_ && posix::PeerGone(xcb_get_file_descriptor(connection_.get()), waitMs);
  }
  void EndProcessWhenLost() override {
    XSetIOErrorHandler(OnIoError);
    posix::EndCrashesAfterLoss(*this);
  }

private:
  XcbConnectionPtr connection_;
  int toolkitFd_ = -1;
};

}  // namespace

namespace x11 {
std::unique_ptr<DesktopDisplay> CreateDisplay() { return std::make_unique<X11Display>(); }
}  // namespace x11
