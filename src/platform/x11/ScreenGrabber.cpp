#include "platform/ScreenGrabber.h"

#include "platform/x11/X11.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/randr.h>

#include <xcb/shm.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/PixelFormat.h"
#include "platform/x11/XcbConnection.h"

namespace {

struct Rect {
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
};

[[noreturn]] void CannotDraw() { throw Exception(kNoCanvas); }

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

// Calls visit with each RandR output of the screen and its information, in the
// server's order, until visit returns true; false when none did.
template <typename Visit>
bool ForEachOutput(xcb_connection_t* c, xcb_window_t root, Visit visit) {
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
      xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return false;
  const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], XCB_CURRENT_TIME), nullptr));
    if (info && visit(*info)) return true;
  }
  return false;
}

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ... (the XWAYLAND
// extension, which says so directly, is missing from older servers).
bool HasXWaylandOutputs(xcb_connection_t* c, xcb_window_t root) {
  return ForEachOutput(c, root, [](xcb_randr_get_output_info_reply_t& info) {
    const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&info)),
                           std::size_t(xcb_randr_get_output_info_name_length(&info)));
    return name.rfind("XWAYLAND", 0) == 0;
  });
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
    Rect lit;
    if (ForEachOutput(c, root, [&](xcb_randr_get_output_info_reply_t& info) {
          if (info.crtc != XCB_NONE) lit = CrtcRect(c, info.crtc);
          return lit.width != 0;
        }))
      return lit;
  }
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
  if (!geometry) CannotDraw();
  return {0, 0, geometry->width, geometry->height};
}

// The pixel layout of the root window's images: its visual's colour masks, or
// its colour map for indexed visuals, and the server's pixmap format.
bool ReadPixelFormat(xcb_connection_t* c, const xcb_screen_t* screen, PixelFormat& format, int& scanlinePad) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  format.bitsPerPixel = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == screen->root_depth) {
      format.bitsPerPixel = it.data->bits_per_pixel;
      scanlinePad = it.data->scanline_pad;
    }
  if (format.bitsPerPixel % 8 != 0 || format.bitsPerPixel == 0 || format.bitsPerPixel > 32) return false;
  format.bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) visual = v.data;
  if (!visual) return false;
  format.indexed = visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR;
  if (!format.indexed) {
    format.red = visual->red_mask;
    format.green = visual->green_mask;
    format.blue = visual->blue_mask;
  }
  return !format.indexed || format.bitsPerPixel == 8;
}

// The colours of an indexed screen's 256 values, as its colour map holds them now.
bool ReadPalette(xcb_connection_t* c, const xcb_screen_t* screen, PixelFormat& format) {
  std::vector<uint32_t> values(256);
  for (uint32_t i = 0; i < 256; ++i) values[i] = i;
  XcbReply<xcb_query_colors_reply_t> colors(
      xcb_query_colors_reply(c, xcb_query_colors(c, screen->default_colormap, 256, values.data()), nullptr));
  if (!colors) return false;
  const xcb_rgb_t* rgb = xcb_query_colors_colors(colors.get());
  const int count = xcb_query_colors_colors_length(colors.get());
  for (int i = 0; i < count && i < 256; ++i)
    format.palette[std::size_t(i)] =
        uint32_t(rgb[i].red >> 8) << 16 | uint32_t(rgb[i].green >> 8) << 8 | (rgb[i].blue >> 8);
  return true;
}

// A shared-memory segment attached to the server, released with the object. It
// is marked for removal as soon as both sides have it, so it goes even when the
// process is killed.
class SharedSegment {
public:
  SharedSegment() = default;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment() { Release(); }

  bool Attach(xcb_connection_t* c, std::size_t size) {
    Release();
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = ::shmat(id, nullptr, SHM_RDONLY);
    bool attached = false;
    xcb_shm_seg_t segment = 0;
    if (address != reinterpret_cast<void*>(-1)) {
      segment = xcb_generate_id(c);
      XcbReply<xcb_generic_error_t> error(
          xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0)));
      attached = !error;
      if (!attached) ::shmdt(address);
    }
    ::shmctl(id, IPC_RMID, nullptr);
    if (!attached) return false;
    connection_ = c;
    segment_ = segment;
    address_ = address;
    size_ = size;
    return true;
  }

  void Release() {
    if (!address_) return;
    if (!xcb_connection_has_error(connection_)) xcb_shm_detach(connection_, segment_);
    ::shmdt(address_);
    address_ = nullptr;
    size_ = 0;
  }

  // Has the kernel provide the segment's pages now instead of at the first copy.
  void Populate() const {
#ifdef MADV_POPULATE_READ
    if (::madvise(address_, size_, MADV_POPULATE_READ) == 0) return;
#endif
    const auto* page = static_cast<const volatile std::uint8_t*>(address_);
    for (std::size_t at = 0; at < size_; at += 4096) (void)page[at];
  }

  xcb_shm_seg_t Id() const { return segment_; }
  const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t Size() const { return size_; }

private:
  xcb_connection_t* connection_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

class X11Grabber : public ScreenGrabber {
public:
  ~X11Grabber() override { Disconnect(); }

  Frame Grab() override {
    DiscardPending();
    Connect();
    xcb_connection_t* c = connection_.get();
    const Rect r = PrimaryRect(c, screen_->root, randr_, randrMonitors_);
    const std::size_t stride = Stride(r);
    const std::uint8_t* pixels = nullptr;
    if (useShm_ && GrabShared(r, stride)) {
      pixels = segment_.Data();
    } else {
      pixels = GrabPlain(r, stride);
      if (!pixels) CannotDraw();
    }
    if (format_.IsBgrx()) {
      Frame frame{r.width, r.height, stride, pixels, {}};
      if (!pending_.empty()) frame.waitForRows = [this](int rows) { CollectBands(rows); };
      return frame;
    }
    // Any other layout (16-bit, 30-bit deep colour, a colour map) is converted
    // once all of it is there.
    CollectBands(r.height);
    if (format_.indexed && !ReadPalette(c, screen_, format_)) CannotDraw();
    const std::size_t targetStride = std::size_t{r.width} * 4;
    converted_.resize(targetStride * r.height);
    ConvertToBgrx(format_, pixels, stride, r.width, r.height, converted_.data(), targetStride);
    return {r.width, r.height, targetStride, converted_.data(), {}};
  }

  void Prepare() override {
    try {
      Connect();
      const Rect r = PrimaryRect(connection_.get(), screen_->root, randr_, randrMonitors_);
      // A segment kept from the last capture has its pages already. A fresh
      // one gets them now: the server writes the screen into it once (its
      // answer not waited for) while this process maps them for reading.
      const std::size_t size = Stride(r) * r.height;
      if (useShm_ && size != segment_.Size() && segment_.Attach(connection_.get(), size)) {
        xcb_discard_reply(connection_.get(), RequestRows(r, 0, r.height, 0).sequence);
        xcb_flush(connection_.get());
        segment_.Populate();
      }
    } catch (const std::exception&) {
      // The grab tries again and says what is wrong.
    }
  }

  void ReleaseBuffers() override {
    DiscardPending();
    segment_.Release();
    plain_.reset();
    converted_ = decltype(converted_)();  // assigning {} would keep the storage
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
    if (!screen_ || HasExtension(c, "XWAYLAND") || !ReadPixelFormat(c, screen_, format_, scanlinePad_)) {
      Disconnect();
      CannotDraw();
    }
    randr_ = HasExtension(c, "RANDR");
    if (randr_) {
      XcbReply<xcb_randr_query_version_reply_t> version(
          xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
      randrMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
      if (HasXWaylandOutputs(c, screen_->root)) {
        Disconnect();
        CannotDraw();
      }
    }
    useShm_ = HasExtension(c, "MIT-SHM");
  }

  void Disconnect() {
    DiscardPending();
    segment_.Release();
    plain_.reset();
    connection_.reset();
    screen_ = nullptr;
  }

  // The image is asked for in horizontal bands, all at once. The first band is
  // waited for here, so that a screen that cannot be read fails before anything
  // else happens; the others arrive while the encoder works on the first ones.
  bool GrabShared(const Rect& r, std::size_t stride) {
    if (!AttachSegment(stride * r.height)) {
      useShm_ = false;  // e.g. a remote display: fall back to the plain request
      return false;
    }
    const int bandRows = std::max(64, (r.height + kBands - 1) / kBands);
    for (int top = 0; top < r.height; top += bandRows) {
      const int rows = std::min(bandRows, r.height - top);
      pending_.push_back({top + rows, RequestRows(r, top, rows, std::size_t(top) * stride)});
    }
    xcb_flush(connection_.get());
    CollectBands(1);
    return true;
  }

  // Asks for rows [top, top + rows) of r, written into the segment at offset.
  xcb_shm_get_image_cookie_t RequestRows(const Rect& r, int top, int rows, std::size_t offset) {
    return xcb_shm_get_image(connection_.get(), screen_->root, r.x, int16_t(r.y + top), r.width, uint16_t(rows), ~0u,
                             XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.Id(), uint32_t(offset));
  }

  // Rows as the server lays them out: whole pixels, padded to its scanline unit.
  std::size_t Stride(const Rect& r) const {
    const std::size_t pad = std::size_t(std::max(scanlinePad_, 8)) / 8;
    return (std::size_t{r.width} * std::size_t(format_.bitsPerPixel / 8) + pad - 1) / pad * pad;
  }

  // A segment of that size, attached to the server (the one there if it fits).
  bool AttachSegment(std::size_t size) { return size == segment_.Size() || segment_.Attach(connection_.get(), size); }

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

  const std::uint8_t* GrabPlain(const Rect& r, std::size_t stride) {
    xcb_connection_t* c = connection_.get();
    plain_.reset(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, r.x, r.y, r.width, r.height, ~0u), nullptr));
    if (!plain_ || std::size_t(xcb_get_image_data_length(plain_.get())) < stride * r.height) return nullptr;
    return xcb_get_image_data(plain_.get());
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
  PixelFormat format_;
  int scanlinePad_ = 32;
  SharedSegment segment_;  // after the connection: released before it closes
  XcbReply<xcb_get_image_reply_t> plain_;
  std::vector<std::uint8_t> converted_;
};

}  // namespace

namespace x11 {
std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return std::make_unique<X11Grabber>(); }
}  // namespace x11
