#include "core/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "core/Exception.h"
#include "core/JpegScan.h"
#include "core/WorkerPool.h"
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

// One libjpeg compressor with its output buffer, kept between calls.
struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager errors{};
  Destination destination{};
  std::vector<JSAMPROW> rows;

  Compressor() {
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.output_message = SilentMessage;
    jpeg_create_compress(&cinfo);
    destination.pub.init_destination = Destination::Init;
    destination.pub.empty_output_buffer = Destination::Grow;
    destination.pub.term_destination = Destination::Term;
    cinfo.dest = &destination.pub;
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Rows [first, first + count) of the frame as a picture of their own; with
  // waitForRows, the frame's rows are waited for batch by batch.
  std::span<const std::uint8_t> Encode(const Frame& frame, int first, int count, int quality, bool waitForRows) {
    rows.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t y = 0; y < rows.size(); ++y)
      rows[y] = const_cast<JSAMPROW>(frame.bgrx + (std::size_t(first) + y) * frame.stride);

    if (setjmp(errors.jump)) {
      const int code = errors.pub.msg_code;
      jpeg_abort_compress(&cinfo);
      throw Exception(FormatText("JPEG error #%d", code));
    }

    cinfo.image_width = static_cast<JDIMENSION>(frame.width);
    cinfo.image_height = static_cast<JDIMENSION>(count);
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
      const JDIMENSION batch = std::min(kBatch, cinfo.image_height - cinfo.next_scanline);
      if (waitForRows) {
        try {
          frame.WaitForRows(first + int(cinfo.next_scanline + batch));
        } catch (...) {
          jpeg_abort_compress(&cinfo);
          throw;
        }
      }
      jpeg_write_scanlines(&cinfo, &rows[cinfo.next_scanline], batch);
    }
    jpeg_finish_compress(&cinfo);
    return {destination.buffer.data(), destination.used};
  }
};

// JPEG's minimum coded unit for 4:2:0: 16 rows.
constexpr int kMcuRows = 16;
// Bands of fewer MCU rows than this cost more to join than they save.
constexpr int kMinBandMcuRows = 4;

int BandsFor(int threads) {
  if (threads > 0) return threads;
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

}  // namespace

struct JpegEncoder::State {
  explicit State(int bands) : bands(bands) {}
  int bands;
  std::vector<std::unique_ptr<Compressor>> compressors;
  std::unique_ptr<WorkerPool> pool;
  std::vector<jpegscan::Band> scans;
  std::vector<std::uint8_t> joined;
};

// The compressors are made at the first encode or Prepare: a program that has
// not captured yet has not touched libjpeg.
JpegEncoder::JpegEncoder(int bands) : state_(std::make_unique<State>(BandsFor(bands))) {}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::ReleaseBuffers() {
  auto& s = *state_;
  // The bands' compressors go with all that libjpeg keeps for them. The
  // pool's threads stay: made once, they hold a few pages of stack each.
  if (s.compressors.size() > 1) s.compressors.resize(1);
  // New empty vectors: assigning {} would keep the storage.
  for (auto& compressor : s.compressors) {
    compressor->destination.buffer = decltype(Destination::buffer)();
    compressor->rows = decltype(Compressor::rows)();
  }
  s.scans = decltype(s.scans)();
  s.joined = decltype(s.joined)();
}

namespace {

using Compressors = std::vector<std::unique_ptr<Compressor>>;

// At least parts compressors.
void ReadyCompressors(Compressors& compressors, int parts) {
  while (int(compressors.size()) < parts) compressors.push_back(std::make_unique<Compressor>());
}

// A compressor for each of parts and the threads: false when no threads can be had.
bool ReadyForBands(Compressors& compressors, std::unique_ptr<WorkerPool>& pool, int parts, int threads) {
  ReadyCompressors(compressors, parts);
  if (!pool) {
    try {
      pool = std::make_unique<WorkerPool>(threads);
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

}  // namespace

void JpegEncoder::Prepare() {
  auto& s = *state_;
  try {
    if (s.bands <= 1)
      ReadyCompressors(s.compressors, 1);
    else
      ReadyForBands(s.compressors, s.pool, s.bands + 1, s.bands - 1);
  } catch (...) {
    // Out of memory, say: the encode finds out again.
  }
}

std::span<const std::uint8_t> JpegEncoder::Encode(const Frame& frame, int quality) {
  auto& s = *state_;
  const int mcuRows = (std::max(frame.height, 0) + kMcuRows - 1) / kMcuRows;
  const int bands = std::min(s.bands, (mcuRows - 1) / kMinBandMcuRows);
  ReadyCompressors(s.compressors, 1);
  auto whole = [&] { return s.compressors[0]->Encode(frame, 0, frame.height, quality, true); };
  if (bands <= 1) return whole();

  // Bands of whole MCU rows and the last MCU row as a band of its own; each
  // band after the first starts one MCU row early. A band's end is found from
  // the band after it (see FindEnd); only the last row's band is walked to its
  // end. Rows still arriving are waited for here: each band goes to the pool
  // once its rows are in, the last two are encoded in this thread.
  const int parts = bands + 1;
  if (!ReadyForBands(s.compressors, s.pool, parts, s.bands - 1)) return whole();  // one call does it all
  s.scans.resize(std::size_t(parts));
  std::vector<std::span<const std::uint8_t>> streams(static_cast<std::size_t>(parts));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  std::size_t headerSize = 0;
  auto partRows = [&](int part) { return part == parts ? frame.height : (mcuRows - 1) * part / bands * kMcuRows; };
  auto rowsAhead = [](int part) { return part == 0 ? 0 : 1; };
  auto encodePart = [&, quality](int part) {
    try {
      const int first = partRows(part) - rowsAhead(part) * kMcuRows;
      streams[std::size_t(part)] =
          s.compressors[std::size_t(part)]->Encode(frame, first, partRows(part + 1) - first, quality, false);
      s.scans[std::size_t(part)] = jpegscan::ReadBand(streams[std::size_t(part)], rowsAhead(part), part == parts - 1,
                                                      part == 0 ? &headerSize : nullptr);
    } catch (...) {
      failures[std::size_t(part)] = std::current_exception();
    }
  };
  std::exception_ptr waitFailed;
  try {
    for (int part = 0; part < bands - 1; ++part) {
      frame.WaitForRows(partRows(part + 1));
      s.pool->Submit([&encodePart, part] { encodePart(part); });
    }
    frame.WaitForRows(partRows(bands));
    encodePart(bands - 1);
    frame.WaitForRows(frame.height);
    encodePart(bands);
  } catch (...) {
    waitFailed = std::current_exception();
  }
  s.pool->WaitAll();
  if (waitFailed) std::rethrow_exception(waitFailed);
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  for (int part = 0; part < bands; ++part)
    if (!jpegscan::FindEnd(s.scans[std::size_t(part)], s.scans[std::size_t(part) + 1]))
      s.scans[std::size_t(part)] = jpegscan::ReadBand(streams[std::size_t(part)], rowsAhead(part), true);
  const std::size_t size = jpegscan::Join(streams[0], headerSize, frame.height, s.scans, s.joined);
  return {s.joined.data(), size};
}
