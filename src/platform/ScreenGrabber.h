#pragma once

#include "core/Frame.h"

// Copies the primary monitor's current contents. The frame stays valid until the
// next Grab or the grabber's end; its buffer is reused while the size stays.
// One Grab at a time: a grabber that waits for its picture may let the event
// loop run, and its caller (the capture service) starts no other meanwhile.
class ScreenGrabber {
public:
  virtual ~ScreenGrabber() = default;
  // Throws Exception("Canvas does not allow drawing") when the screen cannot be read.
  virtual Frame Grab() = 0;
  // Gives back the memory kept for the next Grab (the copy of the screen and
  // its conversions); the last frame goes with it. The next Grab makes it anew.
  virtual void ReleaseBuffers() {}
  // Makes ready what the next Grab needs (the connection, the memory for the
  // copy, its pages), in a moment the caller waits anyway; what goes wrong is
  // left for the Grab to report.
  virtual void Prepare() {}
};
