// The parts of a Wayland session other than the screen: the bell, the display.
#include <canberra.h>
#include <wayland-client.h>

#include <cstdlib>
#include <thread>

#include "platform/CaptureSignal.h"
#include "platform/DesktopDisplay.h"
#include "platform/posix/Posix.h"
#include "platform/wayland/Wayland.h"

namespace {

void PlayBell() {
  ca_context* context = nullptr;
  if (ca_context_create(&context) != CA_SUCCESS) return;
  // The sound server's own way only: ALSA, the fallback, would print its
  // complaints on a machine without a sound card.
  ca_context_set_driver(context, "pulse");
  ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Vorn", nullptr);
  // Played to its end: the context goes with this call.
  ca_proplist* props = nullptr;
  if (ca_proplist_create(&props) == CA_SUCCESS) {
    ca_proplist_sets(props, CA_PROP_EVENT_ID, "bell");
    ca_proplist_sets(props, CA_PROP_EVENT_DESCRIPTION, "Captura");
    if (ca_context_play_full(context, 1, props, nullptr, nullptr) == CA_SUCCESS) {
      int playing = 1;
      for (int i = 0; i < 40 && ca_context_playing(context, 1, &playing) == CA_SUCCESS && playing; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ca_proplist_destroy(props);
  }
  ca_context_destroy(context);
}

class SoundThemeBell : public CaptureSignal {
public:
  void Signal() override { PlayBell(); }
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
  void FollowToolkitConnection(void* connection) override {
    if (connection) toolkitFd_ = wl_display_get_fd(static_cast<wl_display*>(connection));
  }
  bool Lost(int waitMs) const override {
    if (toolkitFd_ >= 0) return posix::PeerGone(toolkitFd_, waitMs);
    return display_ && posix::PeerGone(wl_display_get_fd(display_), waitMs);
  }
  // The toolkit ends the process itself (with exit code 1) right after it
  // says that the compositor went; its message handler asks Lost(0) first.
  void EndProcessWhenLost() override { posix::EndCrashesAfterLoss(*this); }

private:
  wl_display* display_ = nullptr;
  int toolkitFd_ = -1;
};

}  // namespace

namespace wayland {
std::unique_ptr<CaptureSignal> CreateCaptureSignal() { return std::make_unique<SoundThemeBell>(); }
std::unique_ptr<DesktopDisplay> CreateDisplay() { return std::make_unique<WaylandDisplay>(); }
}  // namespace wayland
