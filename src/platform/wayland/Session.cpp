// The parts of a Wayland session other than the screen: the bell, the display.
#include <canberra.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "os/Library.h"
#include "os/ProcessEnd.h"
#include "platform/CaptureSignal.h"
#include "platform/DesktopDisplay.h"
#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"

namespace {

// libcanberra, loaded at the first bell: a session that never rings it (an
// X11 one) does not carry it and the sound decoders it brings. Without it
// there is no bell.
struct Canberra {
  decltype(&ca_context_create) contextCreate;
  decltype(&ca_context_set_driver) setDriver;
  decltype(&ca_context_change_props) changeProps;
  decltype(&ca_context_play_full) playFull;
  decltype(&ca_context_playing) playing;
  decltype(&ca_context_destroy) contextDestroy;
  decltype(&ca_proplist_create) proplistCreate;
  decltype(&ca_proplist_sets) proplistSets;
  decltype(&ca_proplist_destroy) proplistDestroy;
};

const Canberra* LoadCanberra() {
  static const Canberra* const loaded = []() -> const Canberra* {
    const os::Library library("libcanberra.so.0");
    static Canberra functions;
    const bool found = library.Find(functions.contextCreate, "ca_context_create") &&
                       library.Find(functions.setDriver, "ca_context_set_driver") &&
                       library.Find(functions.changeProps, "ca_context_change_props") &&
                       library.Find(functions.playFull, "ca_context_play_full") &&
                       library.Find(functions.playing, "ca_context_playing") &&
                       library.Find(functions.contextDestroy, "ca_context_destroy") &&
                       library.Find(functions.proplistCreate, "ca_proplist_create") &&
                       library.Find(functions.proplistSets, "ca_proplist_sets") &&
                       library.Find(functions.proplistDestroy, "ca_proplist_destroy");
    return found ? &functions : nullptr;
  }();
  return loaded;
}

void PlayBell() {
  const Canberra* ca = LoadCanberra();
  ca_context* context = nullptr;
  if (!ca || ca->contextCreate(&context) != CA_SUCCESS) return;
  // The sound server's own way only: ALSA, the fallback, would print its
  // complaints on a machine without a sound card.
  ca->setDriver(context, "pulse");
  ca->changeProps(context, CA_PROP_APPLICATION_NAME, "Vorn", nullptr);
  // Played to its end: the context goes with this call.
  ca_proplist* props = nullptr;
  if (ca->proplistCreate(&props) == CA_SUCCESS) {
    ca->proplistSets(props, CA_PROP_EVENT_ID, "bell");
    ca->proplistSets(props, CA_PROP_EVENT_DESCRIPTION, "Captura");
    if (ca->playFull(context, 1, props, nullptr, nullptr) == CA_SUCCESS) {
      int playing = 1;
      for (int i = 0; i < 40 && ca->playing(context, 1, &playing) == CA_SUCCESS && playing; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ca->proplistDestroy(props);
  }
  ca->contextDestroy(context);
}

class SoundThemeBell : public CaptureSignal {
public:
  void Signal() override { PlayBell(); }
  bool Detach() override { return posix::RunDetached(PlayBell); }
  // The sound must not hold up the capture.
  void Start() override {
    try {
      std::thread(PlayBell).detach();
    } catch (...) {
      // No thread: the capture goes on without its sound.
    }
  }
};

class WaylandDisplay : public DesktopDisplay {
public:
  ~WaylandDisplay() override {
    if (display_) wl_display_disconnect(display_);
  }
  bool Available() override {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!display_ && name && *name) display_ = wl_display_connect(nullptr);
    return display_ != nullptr;
  }
  void FollowToolkitConnection(void* connection, Connection kind) override {
    if (connection && kind == Connection::Wayland) toolkitFd_ = wl_display_get_fd(static_cast<wl_display*>(connection));
  }
  bool Lost(int waitMs) const override {
    if (toolkitFd_ >= 0) return posix::PeerGone(toolkitFd_, waitMs);
    return display_ && posix::PeerGone(wl_display_get_fd(display_), waitMs);
  }
  // The toolkit ends the process itself (with exit code 1, or 255) right
  // after it says that the compositor went; its message handler asks Lost()
  // first. Newer toolkits read the compositor on a thread of their own and act
  // on the end only once the event loop runs, which the start may not reach
  // for a while (it waits for a tray): our own connection is watched on a
  // thread of its own as well.
  void EndProcessWhenLost() override {
    posix::EndCrashesAfterLoss(*this);
    if (!display_ || watching_) return;
    const int fd = wl_display_get_fd(display_);
    try {
      std::thread([fd] { EndWhenClosed(fd); }).detach();
      watching_ = true;
    } catch (...) {
      // No thread: the toolkit's own ends are still followed.
    }
  }

private:
  // Only the end of the stream is waited for: nothing is asked on this
  // connection, so nothing else comes on it.
  static void EndWhenClosed(int fd) {
    pollfd p = {fd, POLLRDHUP, 0};
    for (;;) {
      const int ready = ::poll(&p, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (p.revents & POLLNVAL)) return;
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) os::EndProcess(kDisplayLost);
    }
  }

  wl_display* display_ = nullptr;
  int toolkitFd_ = -1;
  bool watching_ = false;
};

}  // namespace

namespace wayland {
std::unique_ptr<CaptureSignal> CreateCaptureSignal() { return std::make_unique<SoundThemeBell>(); }
std::unique_ptr<DesktopDisplay> CreateDisplay() { return std::make_unique<WaylandDisplay>(); }
}  // namespace wayland
