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
  // Gives the signal from a process of its own, which carries it through to
  // its end also once this one has ended, and returns at once: for a process
  // that ends as soon as its capture is written. False where no such process
  // can be made (this one runs other threads, say): nothing of the signal has
  // then been given.
  virtual bool Detach() { return false; }
};
