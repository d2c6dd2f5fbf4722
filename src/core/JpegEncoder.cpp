#include "core/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "core/Exception.h"
#include "text/TextHelpers.h"

namespace {

// libjpeg reports errors through a callback that must not return; C++ exceptions
// cannot cross its C frames, so the callback jumps back to Encode instead.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

void SilentMessage(j_common_ptr) {}

// The compressed stream goes into a buffer the encoder owns and keeps between
// calls; libjpeg only asks for it to grow. Nothing libjpeg allocates for the
// output can be lost when an encoding is abandoned half-way.
struct Destination {
  jpeg_destination_mgr pub;
  std::vector<JOCTET> buffer;
  std::size_t used = 0;

  static void Init(j_compress_ptr cinfo) {
    auto* self = From(cinfo);
    if (self->buffer.empty()) self->buffer.resize(kInitialSize);
    self->used = 0;
    self->pub.next_output_byte = self->buffer.data();
    self->pub.free_in_buffer = self->buffer.size();
  }
  static boolean Grow(j_compress_ptr cinfo) {
    auto* self = From(cinfo);
    // libjpeg calls this when the whole buffer is full.
    const std::size_t full = self->buffer.size();
    bool grown = true;
    try {
      self->buffer.resize(full * 2);
    } catch (const std::bad_alloc&) {
      grown = false;
    }
    // No exception may cross libjpeg's C frames: report it the library's way.
    if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    self->pub.next_output_byte = self->buffer.data() + full;
    self->pub.free_in_buffer = self->buffer.size() - full;
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    auto* self = From(cinfo);
    self->used = self->buffer.size() - self->pub.free_in_buffer;
  }
  static Destination* From(j_compress_ptr cinfo) { return reinterpret_cast<Destination*>(cinfo->dest); }

  static constexpr std::size_t kInitialSize = 64 * 1024;
};

}  // namespace

struct JpegEncoder::State {
  jpeg_compress_struct cinfo{};
  ErrorManager errors{};
  Destination destination{};
  std::vector<JSAMPROW> rows;
};

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.cinfo.err = jpeg_std_error(&s.errors.pub);
  s.errors.pub.error_exit = ErrorExit;
  s.errors.pub.output_message = SilentMessage;
  jpeg_create_compress(&s.cinfo);
  s.destination.pub.init_destination = Destination::Init;
  s.destination.pub.empty_output_buffer = Destination::Grow;
  s.destination.pub.term_destination = Destination::Term;
  s.cinfo.dest = &s.destination.pub;
}

JpegEncoder::~JpegEncoder() { jpeg_destroy_compress(&state_->cinfo); }

std::span<const std::uint8_t> JpegEncoder::Encode(const Frame& frame, int quality) {
  auto& s = *state_;
  auto& cinfo = s.cinfo;

  s.rows.resize(static_cast<std::size_t>(std::max(frame.height, 0)));
  for (std::size_t y = 0; y < s.rows.size(); ++y) s.rows[y] = const_cast<JSAMPROW>(frame.bgrx + y * frame.stride);

  if (setjmp(s.errors.jump)) {
    const int code = s.errors.pub.msg_code;
    jpeg_abort_compress(&cinfo);
    throw Exception(FormatText("JPEG error #%d", code));
  }

  cinfo.image_width = static_cast<JDIMENSION>(frame.width);
  cinfo.image_height = static_cast<JDIMENSION>(frame.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), TRUE);
  cinfo.dct_method = JDCT_FLOAT;

  jpeg_start_compress(&cinfo, TRUE);
  // Rows may still be arriving (see Frame): encode those that are there while
  // the rest come in.
  constexpr JDIMENSION kBatch = 64;
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION count = std::min(kBatch, cinfo.image_height - cinfo.next_scanline);
    try {
      frame.WaitForRows(int(cinfo.next_scanline + count));
    } catch (...) {
      jpeg_abort_compress(&cinfo);
      throw;
    }
    jpeg_write_scanlines(&cinfo, &s.rows[cinfo.next_scanline], count);
  }
  jpeg_finish_compress(&cinfo);
  return {s.destination.buffer.data(), s.destination.used};
}
