#include "platform/ScreenGrabber.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include "core/Exception.h"
#include "platform/x11/XcbConnection.h"

namespace {

struct Rect {
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
};

[[noreturn]] void CannotDraw() { throw Exception("Canvas does not allow drawing"); }

bool HasExtension(xcb_connection_t* c, const char* name) {
  XcbReply<xcb_query_extension_reply_t> reply(
      xcb_query_extension_reply(c, xcb_query_extension(c, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply && reply->present;
}

Rect CrtcRect(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
  XcbReply<xcb_randr_get_crtc_info_reply_t> info(
      xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, crtc, XCB_CURRENT_TIME), nullptr));
  if (!info || info->width == 0 || info->height == 0) return {};
  return {info->x, info->y, info->width, info->height};
}

Rect OutputRect(xcb_connection_t* c, xcb_randr_output_t output) {
  XcbReply<xcb_randr_get_output_info_reply_t> info(
      xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
  if (!info || info->crtc == XCB_NONE) return {};
  return CrtcRect(c, info->crtc);
}

// The primary monitor (RandR 1.5, as desktops arrange screens now); else the
// primary output's rectangle; else the first lit output's; else the whole root.
Rect PrimaryRect(xcb_connection_t* c, xcb_window_t root, bool randr, bool monitors) {
  if (monitors) {
    XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (reply)
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it))
        if (it.data->primary && it.data->width && it.data->height)
          return {it.data->x, it.data->y, it.data->width, it.data->height};
  }
  if (randr) {
    XcbReply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    if (primary && primary->output != XCB_NONE)
      if (Rect r = OutputRect(c, primary->output); r.width) return r;
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (resources) {
      const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
      const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
      for (int i = 0; i < count; ++i)
        if (Rect r = OutputRect(c, outputs[i]); r.width) return r;
    }
  }
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
  if (!geometry) CannotDraw();
  return {0, 0, geometry->width, geometry->height};
}

class X11Grabber : public ScreenGrabber {
public:
  ~X11Grabber() override { Disconnect(); }

  Frame Grab() override {
    DiscardPending();
    Connect();
    xcb_connection_t* c = connection_.get();
    const Rect r = PrimaryRect(c, screen_->root, randr_, randrMonitors_);
    const std::size_t stride = std::size_t{r.width} * 4;
    Frame frame{r.width, r.height, stride, nullptr, {}};
    if (useShm_ && GrabShared(r, stride)) {
      frame.bgrx = static_cast<const std::uint8_t*>(shmAddress_);
      if (!pending_.empty()) frame.waitForRows = [this](int rows) { CollectBands(rows); };
      return frame;
    }
    frame.bgrx = GrabPlain(r);
    if (!frame.bgrx) CannotDraw();
    return frame;
  }

private:
  void Connect() {
    if (connection_ && !xcb_connection_has_error(connection_.get())) return;
    Disconnect();
    int screenNumber = 0;
    connection_ = ConnectDisplay(&screenNumber);
    if (!connection_) CannotDraw();
    xcb_connection_t* c = connection_.get();
    screen_ = NthScreen(c, screenNumber);
    // XWayland hands out an all-black root image: refuse rather than save it.
    if (!screen_ || HasExtension(c, "XWAYLAND") || (screen_->root_depth != 24 && screen_->root_depth != 32)) {
      Disconnect();
      CannotDraw();
    }
    randr_ = HasExtension(c, "RANDR");
    if (randr_) {
      XcbReply<xcb_randr_query_version_reply_t> version(
          xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
      randrMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
    }
    useShm_ = HasExtension(c, "MIT-SHM");
  }

  void Disconnect() {
    DiscardPending();
    ReleaseSegment();
    plain_.reset();
    connection_.reset();
    screen_ = nullptr;
  }

  // The image is asked for in horizontal bands, all at once. The first band is
  // waited for here, so that a screen that cannot be read fails before anything
  // else happens; the others arrive while the encoder works on the first ones.
  bool GrabShared(const Rect& r, std::size_t stride) {
    const std::size_t size = stride * r.height;
    if (size != shmSize_ && !AttachSegment(size)) {
      useShm_ = false;  // e.g. a remote display: fall back to the plain request
      return false;
    }
    xcb_connection_t* c = connection_.get();
    const int bandRows = std::max(64, (r.height + kBands - 1) / kBands);
    for (int top = 0; top < r.height; top += bandRows) {
      const int rows = std::min(bandRows, r.height - top);
      pending_.push_back(
          {top + rows, xcb_shm_get_image(c, screen_->root, r.x, int16_t(r.y + top), r.width, uint16_t(rows), ~0u,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, uint32_t(std::size_t(top) * stride))});
    }
    xcb_flush(c);
    CollectBands(1);
    return true;
  }

  // Waits for the bands that hold rows [0, rows).
  void CollectBands(int rows) {
    while (!pending_.empty() && received_ < rows) {
      const Band band = pending_.front();
      pending_.pop_front();
      XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection_.get(), band.cookie, nullptr));
      if (!reply) {
        DiscardPending();
        CannotDraw();
      }
      received_ = band.bottom;
    }
  }

  // Bands of an earlier grab that nobody waited for (its file could not be
  // created, say) are let go; the server still fills them in order, before any
  // band of a later grab.
  void DiscardPending() {
    for (const Band& band : pending_) xcb_discard_reply(connection_.get(), band.cookie.sequence);
    pending_.clear();
    received_ = 0;
  }

  const std::uint8_t* GrabPlain(const Rect& r) {
    xcb_connection_t* c = connection_.get();
    plain_.reset(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, r.x, r.y, r.width, r.height, ~0u), nullptr));
    if (!plain_ || std::size_t(xcb_get_image_data_length(plain_.get())) < std::size_t{r.width} * r.height * 4)
      return nullptr;
    return xcb_get_image_data(plain_.get());
  }

  bool AttachSegment(std::size_t size) {
    ReleaseSegment();
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = ::shmat(id, nullptr, SHM_RDONLY);
    xcb_connection_t* c = connection_.get();
    bool attached = false;
    if (address != reinterpret_cast<void*>(-1)) {
      segment_ = xcb_generate_id(c);
      XcbReply<xcb_generic_error_t> error(
          xcb_request_check(c, xcb_shm_attach_checked(c, segment_, static_cast<uint32_t>(id), 0)));
      attached = !error;
      if (!attached) ::shmdt(address);
    }
    // Marked for removal at once: the segment goes when both sides have let go,
    // even if this process is killed.
    ::shmctl(id, IPC_RMID, nullptr);
    if (!attached) return false;
    shmAddress_ = address;
    shmSize_ = size;
    return true;
  }

  void ReleaseSegment() {
    if (!shmAddress_) return;
    if (connection_ && !xcb_connection_has_error(connection_.get())) xcb_shm_detach(connection_.get(), segment_);
    ::shmdt(shmAddress_);
    shmAddress_ = nullptr;
    shmSize_ = 0;
  }

  static constexpr int kBands = 8;
  struct Band {
    int bottom;  // the row below the band
    xcb_shm_get_image_cookie_t cookie;
  };

  XcbConnectionPtr connection_;
  std::deque<Band> pending_;
  int received_ = 0;
  xcb_screen_t* screen_ = nullptr;
  bool randr_ = false;
  bool randrMonitors_ = false;
  bool useShm_ = false;
  xcb_shm_seg_t segment_ = 0;
  void* shmAddress_ = nullptr;
  std::size_t shmSize_ = 0;
  XcbReply<xcb_get_image_reply_t> plain_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return std::make_unique<X11Grabber>(); }
