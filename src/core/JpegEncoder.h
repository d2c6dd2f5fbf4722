#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/Frame.h"

// Encodes frames as baseline JFIF JPEG with the floating-point DCT and 4:2:0
// chroma subsampling. Large frames are encoded in bands of whole MCU rows at
// once, one a core (or as many as asked for), on threads made at the first
// such frame and kept, and joined into the very bytes one libjpeg call
// writes. The compressors and output buffers are kept between calls.
class JpegEncoder {
public:
  // bands: at most this many bands at once; 0 for one a core.
  explicit JpegEncoder(int bands = 0);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Quality is brought into 0..100; libjpeg then treats 0 as 1. The result stays
  // valid until the next call. Throws Exception("JPEG error #n").
  std::span<const std::uint8_t> Encode(const Frame& frame, int quality);
  // Gives back the output buffers (the last result goes with them) and the
  // bands' compressors; the worker threads, started at the first encode in
  // bands or Prepare, stay until the encoder goes.
  void ReleaseBuffers();
  // Makes what encoding in bands needs (the threads once, a compressor a band)
  // ahead of the next Encode; where that cannot be done, Encode tries again.
  void Prepare();

private:
  struct State;
  std::unique_ptr<State> state_;
};
