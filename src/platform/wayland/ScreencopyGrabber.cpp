// The primary output through the compositor's screen copy (the standard
// ext-image-copy-capture-v1 where it is offered, else wlroots' own), into a
// shared-memory buffer kept while the output's size stays.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/PixelFormat.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#include "os/posix/UniqueFd.h"
#include "platform/ScreenGrabber.h"
#include "platform/wayland/Dispatch.h"
#include "platform/wayland/Wayland.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// A compositor that has not copied a frame by then will not.
constexpr int kCopyTimeoutMs = 5000;

struct FrameDeleter {
  void operator()(zwlr_screencopy_frame_v1* frame) const { zwlr_screencopy_frame_v1_destroy(frame); }
};
using FramePtr = std::unique_ptr<zwlr_screencopy_frame_v1, FrameDeleter>;

// The standard protocol's objects of one copy.
struct SourceDeleter {
  void operator()(ext_image_capture_source_v1* source) const { ext_image_capture_source_v1_destroy(source); }
};
struct SessionDeleter {
  void operator()(ext_image_copy_capture_session_v1* session) const {
    ext_image_copy_capture_session_v1_destroy(session);
  }
};
struct CaptureFrameDeleter {
  void operator()(ext_image_copy_capture_frame_v1* frame) const { ext_image_copy_capture_frame_v1_destroy(frame); }
};

struct Output {
  wl_output* output = nullptr;
  uint32_t id = 0;  // the registry's name for it
  std::string name;
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

// From its release version on, the compositor is told that the output is no longer used; an older
// binding can only drop the client's side.
void Release(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output);
  else
    wl_output_destroy(output);
}

// What the registry offers that the copy needs.
struct Globals {
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  ext_image_copy_capture_manager_v1* copyCapture = nullptr;
  ext_output_image_capture_source_manager_v1* outputSources = nullptr;
  std::vector<Output> outputs;
};

// The listener's data is the whole Globals, not one Output, because the vector may move its
// elements as it grows. The entry is therefore found by its wl_output.
void OutputGeometry(void* data, wl_output* output, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t transform) {
  for (auto& o : static_cast<Globals*>(data)->outputs)
    if (o.output == output) o.transform = transform;
}
// libwayland aborts on an event whose handler is null, so events that are not needed still get an
// empty function.
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void* data, wl_output* output, const char* name) {
  for (auto& o : static_cast<Globals*>(data)->outputs)
    if (o.output == output) o.name = name;
}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    globals->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
  } else if (std::strcmp(interface, ext_image_copy_capture_manager_v1_interface.name) == 0) {
    globals->copyCapture = static_cast<ext_image_copy_capture_manager_v1*>(
        wl_registry_bind(registry, name, &ext_image_copy_capture_manager_v1_interface, 1));
  } else if (std::strcmp(interface, ext_output_image_capture_source_manager_v1_interface.name) == 0) {
    globals->outputSources = static_cast<ext_output_image_capture_source_manager_v1*>(
        wl_registry_bind(registry, name, &ext_output_image_capture_source_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Version 4 names the output.
    auto* output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
    globals->outputs.push_back({output, name, {}, WL_OUTPUT_TRANSFORM_NORMAL});
    wl_output_add_listener(output, &kOutputListener, globals);
  }
}
// An output unplugged (a laptop leaving its dock, say) is forgotten.
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto& outputs = static_cast<Globals*>(data)->outputs;
  for (auto it = outputs.begin(); it != outputs.end(); ++it)
    if (it->id == name) {
      Release(it->output);
      outputs.erase(it);
      return;
    }
}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// A buffer in shared memory that the compositor copies into.
class ShmBuffer {
public:
  // The size is whole rows with their padding: 1080 rows of 7680 bytes make 8294400. The
  // descriptor may close when the constructor ends, since the mapping and the compositor's copy of
  // it keep the memory alive.
  ShmBuffer(wl_shm* shm, uint32_t format, int width, int height, int stride) : size_(std::size_t(stride) * height) {
    const os::UniqueFd fd(memfd_create("vorn-capture", MFD_CLOEXEC));
    if (!fd || ftruncate(fd.Get(), off_t(size_)) != 0) throw Exception(kNoCanvas);
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (memory == MAP_FAILED) throw Exception(kNoCanvas);
    data_ = static_cast<std::uint8_t*>(memory);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd.Get(), int32_t(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory in use, so the pool object itself is no longer needed.
    wl_shm_pool_destroy(pool);
  }
  ~ShmBuffer() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (data_) munmap(data_, size_);
  }
  // A copy would destroy the same buffer and unmap the same memory twice.
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  wl_buffer* Buffer() const { return buffer_; }
  const std::uint8_t* Data() const { return data_; }

private:
  std::size_t size_;
  std::uint8_t* data_ = nullptr;
  wl_buffer* buffer_ = nullptr;
};

// How one copy went, as the frame's events tell.
struct CopyState {
  uint32_t format = 0;
  int width = 0, height = 0, stride = 0;
  // True only once a format that FormatOf accepts has been offered, not for just any shared-memory
  // buffer.
  bool haveShm = false;
  bool buffersListed = false;  // version 3: all buffer kinds named
  bool yInvert = false;
  bool ready = false;
  bool failed = false;
};

// How the pixels of a buffer format lie, for the formats that are taken;
// nothing for the others.
std::optional<PixelFormat> FormatOf(uint32_t format) {
  // The cases change only what differs from PixelFormat's defaults, which describe the plain blue,
  // green, red layout. The masks apply to the pixel as one little-endian number: in RGB565, 0xf800
  // is pure red.
  PixelFormat pixels;
  switch (format) {
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      pixels.red = 0x0000ff;
      pixels.blue = 0xff0000;
      break;
    case WL_SHM_FORMAT_RGB565:
      pixels.bitsPerPixel = 16;
      pixels.red = 0xf800;
      pixels.green = 0x07e0;
      pixels.blue = 0x001f;
      break;
    // Deep colour: ten bits a colour.
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
      pixels.red = 0x3ff00000;
      pixels.green = 0x000ffc00;
      pixels.blue = 0x000003ff;
      break;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
      pixels.red = 0x000003ff;
      pixels.green = 0x000ffc00;
      pixels.blue = 0x3ff00000;
      break;
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: break;  // blue, green, red, unused in memory
    default: return std::nullopt;
  }
  return pixels;
}

void FrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride) {
  auto* state = static_cast<CopyState*>(data);
  const bool usable = FormatOf(format).has_value();
  // An unusable format never replaces a usable one, while a later usable offer replaces an earlier
  // one. The compositor's order therefore cannot hide a format that can be read.
  if (state->haveShm && !usable) return;
  state->format = format;
  state->width = int(width);
  state->height = int(height);
  state->stride = int(stride);
  state->haveShm = usable;
}
void FrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  // The flag says that the first row in memory is the bottom of the picture; ToFrame reverses the
  // rows then.
  static_cast<CopyState*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void FrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<CopyState*>(data)->ready = true;
}
void FrameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<CopyState*>(data)->failed = true; }
void FrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void FrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
// This event exists from version 3 on, so Grab waits for it only when the frame has that version.
void FrameBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<CopyState*>(data)->buffersListed = true; }
const zwlr_screencopy_frame_v1_listener kFrameListener = {FrameBuffer, FrameFlags,  FrameReady,     FrameFailed,
                                                          FrameDamage, FrameDmabuf, FrameBufferDone};

// How a copy through the standard protocol went, as its session's and
// frame's events tell.
struct CaptureState {
  uint32_t format = 0;
  bool haveShm = false;
  int width = 0, height = 0;
  bool constraintsDone = false;
  bool stopped = false;
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  bool ready = false;
  bool failed = false;
};

void SessionBufferSize(void* data, ext_image_copy_capture_session_v1*, uint32_t width, uint32_t height) {
  auto* state = static_cast<CaptureState*>(data);
  state->width = int(width);
  state->height = int(height);
}
// The compositor's first format that is taken.
void SessionShmFormat(void* data, ext_image_copy_capture_session_v1*, uint32_t format) {
  auto* state = static_cast<CaptureState*>(data);
  if (state->haveShm || !FormatOf(format)) return;
  state->format = format;
  state->haveShm = true;
}
void SessionDmabufDevice(void*, ext_image_copy_capture_session_v1*, wl_array*) {}
void SessionDmabufFormat(void*, ext_image_copy_capture_session_v1*, uint32_t, wl_array*) {}
void SessionDone(void* data, ext_image_copy_capture_session_v1*) {
  static_cast<CaptureState*>(data)->constraintsDone = true;
}
void SessionStopped(void* data, ext_image_copy_capture_session_v1*) {
  static_cast<CaptureState*>(data)->stopped = true;
}
const ext_image_copy_capture_session_v1_listener kSessionListener = {
    SessionBufferSize, SessionShmFormat, SessionDmabufDevice, SessionDmabufFormat, SessionDone, SessionStopped};

void CaptureTransform(void* data, ext_image_copy_capture_frame_v1*, uint32_t transform) {
  static_cast<CaptureState*>(data)->transform = int32_t(transform);
}
void CaptureDamage(void*, ext_image_copy_capture_frame_v1*, int32_t, int32_t, int32_t, int32_t) {}
void CapturePresentationTime(void*, ext_image_copy_capture_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void CaptureReady(void* data, ext_image_copy_capture_frame_v1*) { static_cast<CaptureState*>(data)->ready = true; }
void CaptureFailed(void* data, ext_image_copy_capture_frame_v1*, uint32_t) {
  static_cast<CaptureState*>(data)->failed = true;
}
const ext_image_copy_capture_frame_v1_listener kCaptureListener = {
    CaptureTransform, CaptureDamage, CapturePresentationTime, CaptureReady, CaptureFailed};

class ScreencopyGrabber : public ScreenGrabber {
public:
  ScreencopyGrabber(std::function<std::string()> primaryOutput, wayland::ScreenCopy protocol)
      : primary_(std::move(primaryOutput)), protocol_(protocol) {}
  ~ScreencopyGrabber() override { Disconnect(); }

  Frame Grab() override {
    if (!display_)
      Connect();
    else
      Refresh();
    Output* output = Choose();
    if (!globals_.shm || !output) throw Exception(kNoCanvas);
    if (Standard()) return GrabStandard(*output);
    if (!globals_.screencopy) throw Exception(kNoCanvas);

    CopyState state;
    // Destroyed on every way out, also when the buffer cannot be made.
    FramePtr frame(zwlr_screencopy_manager_v1_capture_output(globals_.screencopy, 0, output->output));
    zwlr_screencopy_frame_v1_add_listener(frame.get(), &kFrameListener, &state);
    const bool version3 = zwlr_screencopy_frame_v1_get_version(frame.get()) >= 3;
    const bool offered =
        DispatchUntil([&] { return state.failed || (state.haveShm && (!version3 || state.buffersListed)); });
    if (!offered || state.failed || !state.haveShm) throw Exception(kNoCanvas);
    if (!buffer_ || state.format != format_ || state.width != width_ || state.height != height_ ||
        state.stride != stride_) {
      buffer_.reset();
      buffer_ = std::make_unique<ShmBuffer>(globals_.shm, state.format, state.width, state.height, state.stride);
      format_ = state.format;
      width_ = state.width;
      height_ = state.height;
      stride_ = state.stride;
    }
    zwlr_screencopy_frame_v1_copy(frame.get(), buffer_->Buffer());
    const bool done = DispatchUntil([&] { return state.ready || state.failed; });
    frame.reset();
    wl_display_flush(display_.get());
    if (!done || !state.ready) {
      // The compositor may still write into the buffer: it is not reused.
      if (!done) buffer_.reset();
      throw Exception(kNoCanvas);
    }
    return ToFrame(state.yInvert, output->transform);
  }

  // Through ext-image-copy-capture-v1: a session for the output, whose
  // constraints give the size and the formats; one frame copied into our
  // buffer, turned as its transform says.
  Frame GrabStandard(const Output& output) {
    CaptureState state;
    std::unique_ptr<ext_image_capture_source_v1, SourceDeleter> source(
        ext_output_image_capture_source_manager_v1_create_source(globals_.outputSources, output.output));
    std::unique_ptr<ext_image_copy_capture_session_v1, SessionDeleter> session(
        ext_image_copy_capture_manager_v1_create_session(globals_.copyCapture, source.get(), 0));
    ext_image_copy_capture_session_v1_add_listener(session.get(), &kSessionListener, &state);
    const bool offered = DispatchUntil([&] { return state.stopped || state.constraintsDone; });
    if (!offered || state.stopped || !state.haveShm || state.width <= 0 || state.height <= 0)
      throw Exception(kNoCanvas);
    const int stride = state.width * (FormatOf(state.format)->bitsPerPixel / 8);
    if (!buffer_ || state.format != format_ || state.width != width_ || state.height != height_ || stride != stride_) {
      buffer_.reset();
      buffer_ = std::make_unique<ShmBuffer>(globals_.shm, state.format, state.width, state.height, stride);
      format_ = state.format;
      width_ = state.width;
      height_ = state.height;
      stride_ = stride;
    }
    std::unique_ptr<ext_image_copy_capture_frame_v1, CaptureFrameDeleter> frame(
        ext_image_copy_capture_session_v1_create_frame(session.get()));
    ext_image_copy_capture_frame_v1_add_listener(frame.get(), &kCaptureListener, &state);
    ext_image_copy_capture_frame_v1_attach_buffer(frame.get(), buffer_->Buffer());
    ext_image_copy_capture_frame_v1_damage_buffer(frame.get(), 0, 0, state.width, state.height);
    ext_image_copy_capture_frame_v1_capture(frame.get());
    const bool done = DispatchUntil([&] { return state.ready || state.failed || state.stopped; });
    frame.reset();
    session.reset();
    source.reset();
    wl_display_flush(display_.get());
    if (!done || !state.ready) {
      // The compositor may still write into the buffer: it is not reused.
      if (!done) buffer_.reset();
      throw Exception(kNoCanvas);
    }
    return ToFrame(false, state.transform);
  }

  void ReleaseBuffers() override {
    buffer_.reset();
    // New empty vectors: assigning {} would keep the storage.
    converted_ = decltype(converted_)();
    oriented_ = decltype(oriented_)();
  }

  bool Offered() {
    if (!display_) Connect();
    return display_ && (globals_.screencopy || Standard()) && globals_.shm && !globals_.outputs.empty();
  }
  // Whether the copies go through the standard protocol.
  bool Standard() const {
    return protocol_ == wayland::ScreenCopy::Preferred && globals_.copyCapture && globals_.outputSources;
  }

private:
  // Leaves display_ null when there is no compositor, and does not throw, so Offered can answer
  // no. The two round trips have a time limit each, so a silent start ends after 5 seconds and a
  // slow one after at most 10.
  void Connect() {
    display_.reset(wl_display_connect(nullptr));
    if (!display_) return;
    wl_registry* registry = wl_display_get_registry(display_.get());
    wl_registry_add_listener(registry, &kRegistryListener, &globals_);
    // The globals, then the outputs' names.
    for (int round = 0; round < 2; ++round)
      if (!wayland::RoundTrip(display_.get(), wayland::DeadlineIn(kCopyTimeoutMs))) break;
    registry_ = registry;
  }

  // Takes in the outputs that came and went since the last look: the
  // registry's news, then the new outputs' names and transforms.
  void Refresh() {
    for (int round = 0; round < 2; ++round)
      if (!wayland::RoundTrip(display_.get(), wayland::DeadlineIn(kCopyTimeoutMs))) throw Exception(kNoCanvas);
  }

  void Disconnect() {
    buffer_.reset();
    if (!display_) return;
    for (auto& o : globals_.outputs) Release(o.output);
    if (globals_.screencopy) zwlr_screencopy_manager_v1_destroy(globals_.screencopy);
    if (globals_.copyCapture) ext_image_copy_capture_manager_v1_destroy(globals_.copyCapture);
    if (globals_.outputSources) ext_output_image_capture_source_manager_v1_destroy(globals_.outputSources);
    if (globals_.shm) wl_shm_destroy(globals_.shm);
    if (registry_) wl_registry_destroy(registry_);
    globals_ = {};
    display_.reset();
  }

  // The primary output as the caller names it now, else the first one.
  Output* Choose() {
    if (globals_.outputs.empty()) return nullptr;
    // Asked at each grab, so a changed primary output is followed. An empty function must not be
    // called, and stands for no preference.
    const std::string primary = primary_ ? primary_() : "";
    for (auto& o : globals_.outputs)
      if (!primary.empty() && o.name == primary) return &o;
    // Reached when no name was given, when no output has that name, or when the compositor's
    // version is too old to send names.
    return &globals_.outputs.front();
  }

  // Reads the compositor's events until done() holds, for at most the copy's time-out.
  bool DispatchUntil(const std::function<bool()>& done) {
    return wayland::DispatchUntil(display_.get(), wayland::DeadlineIn(kCopyTimeoutMs), done);
  }

  Frame ToFrame(bool yInvert, int32_t transform) {
    // Grab stores only formats that FormatOf accepts, so the fallback value is not expected to be
    // used.
    const PixelFormat pixels = FormatOf(format_).value_or(PixelFormat{});
    Frame frame;
    frame.width = width_;
    frame.height = height_;
    frame.stride = std::size_t(stride_);
    frame.bgrx = buffer_->Data();
    if (!pixels.IsBgrx() || yInvert) {
      // Other layouts, and frames that come bottom up, are turned into rows of
      // blue, green, red, unused from the top down.
      const std::size_t targetStride = std::size_t(width_) * 4;
      converted_.resize(targetStride * height_);
      for (int y = 0; y < height_; ++y) {
        // With yInvert the rows are read from the end: of 1080 rows, target row 0 comes from row
        // 1079 and target row 1079 from row 0. stride_ includes the compositor's padding, which
        // the target rows do not have.
        const std::uint8_t* row = buffer_->Data() + std::size_t(stride_) * (yInvert ? height_ - 1 - y : y);
        ConvertToBgrx(pixels, row, std::size_t(stride_), width_, 1, converted_.data() + targetStride * y, targetStride);
      }
      frame.stride = targetStride;
      frame.bgrx = converted_.data();
    }
    if (transform == WL_OUTPUT_TRANSFORM_NORMAL) return frame;
    // A turned or flipped output is saved as the user sees it.
    const bool turned = transform & 1;
    // The odd transforms are those with a quarter turn, flipped or not, and swap the sides: 1920
    // by 1080 becomes 1080 by 1920. Even ones keep the size.
    const int width = turned ? height_ : width_, height = turned ? width_ : height_;
    oriented_.resize(std::size_t(width) * height * 4);
    // Takes the size before turning and whichever pixels frame points at by now, raw or converted.
    // The result needs memory of its own, since source and target positions differ.
    OrientPixels(frame.bgrx, frame.stride, width_, height_, transform, oriented_.data(), std::size_t(width) * 4);
    frame.width = width;
    frame.height = height;
    frame.stride = std::size_t(width) * 4;
    frame.bgrx = oriented_.data();
    return frame;
  }

  std::function<std::string()> primary_;
  wayland::ScreenCopy protocol_;
  wayland::DisplayPtr display_;
  wl_registry* registry_ = nullptr;
  Globals globals_;
  std::unique_ptr<ShmBuffer> buffer_;
  uint32_t format_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint8_t> oriented_;
};

}  // namespace

namespace wayland {

bool SessionAvailable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // wl_display_connect falls back to a default socket name when the variable is unset, so this
  // test keeps such a compositor from counting as the session.
  if (!name || !*name) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  wl_display_disconnect(display);
  return true;
}

bool ScreencopyAvailable() { return ScreencopyGrabber({}, ScreenCopy::Preferred).Offered(); }

bool ImageCopyCaptureAvailable() {
  ScreencopyGrabber grabber({}, ScreenCopy::Preferred);
  return grabber.Offered() && grabber.Standard();
}

std::unique_ptr<ScreenGrabber> CreateOfferedScreencopyGrabber(std::function<std::string()> primaryOutput) {
  auto grabber = std::make_unique<ScreencopyGrabber>(std::move(primaryOutput), ScreenCopy::Preferred);
  if (!grabber->Offered()) return nullptr;
  return grabber;
}

std::unique_ptr<ScreenGrabber> CreateScreencopyGrabber(std::function<std::string()> primaryOutput,
                                                       ScreenCopy protocol) {
  return std::make_unique<ScreencopyGrabber>(std::move(primaryOutput), protocol);
}

}  // namespace wayland
