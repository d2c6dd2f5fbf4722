#pragma once

// The capture's confirmation: a beep, then Scroll Lock pressed twice 100 ms
// apart, so its light blinks once and ends as it was.
class CaptureSignal {
public:
  virtual ~CaptureSignal() = default;
  // Gives the signal and returns when it is over.
  virtual void Signal() = 0;
  // Gives the signal on a short-lived thread of its own and returns at once; if
  // no thread can be started, the signal is left out silently.
  virtual void Start() = 0;
  // Readies what the next Start needs ahead of it, where that takes time (a
  // connection of its own, say); a Start that does not come lets it go again.
  virtual void Prepare() {}
};
