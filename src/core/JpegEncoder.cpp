#include "core/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

struct JpegEncoder::State {
  jpeg_compress_struct cinfo{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;  // malloc'd; libjpeg may replace it with a larger one
  unsigned long capacity = 0;
  std::vector<JSAMPROW> rows;
};

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.cinfo.err = jpeg_std_error(&s.errors.pub);
  s.errors.pub.error_exit = ErrorExit;
  s.errors.pub.output_message = SilentMessage;
  jpeg_create_compress(&s.cinfo);
}

JpegEncoder::~JpegEncoder() {
  jpeg_destroy_compress(&state_->cinfo);
  std::free(state_->buffer);
}

std::span<const std::uint8_t> JpegEncoder::Encode(const Frame& frame, int quality) {
  auto& s = *state_;
  auto& cinfo = s.cinfo;

  s.rows.resize(static_cast<std::size_t>(std::max(frame.height, 0)));
  for (std::size_t y = 0; y < s.rows.size(); ++y)
    s.rows[y] = const_cast<JSAMPROW>(frame.bgrx + y * frame.stride);

  unsigned char* out = s.buffer;
  unsigned long size = s.capacity;

  if (setjmp(s.errors.jump)) {
    const int code = s.errors.pub.msg_code;
    jpeg_abort_compress(&cinfo);
    // libjpeg may have moved the output into a larger block of its own.
    if (out != s.buffer) {
      std::free(s.buffer);
      s.buffer = out;
      s.capacity = size;
    }
    throw Exception(FormatText("JPEG error #%d", code));
  }

  jpeg_mem_dest(&cinfo, &out, &size);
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

  // jpeg_mem_dest hands back the used size; a grown block replaces ours.
  if (out != s.buffer) {
    std::free(s.buffer);
    s.buffer = out;
  }
  // The block is at least as large as the last size it held.
  s.capacity = std::max(s.capacity, size);
  return {s.buffer, size};
}
