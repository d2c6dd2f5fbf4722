#pragma once

#include "core/Frame.h"

// Copies the primary monitor's current contents. The frame stays valid until the
// next Grab or the grabber's end; its buffer is reused while the size stays.
class ScreenGrabber {
public:
  virtual ~ScreenGrabber() = default;
  // Throws Exception("Canvas does not allow drawing") when the screen cannot be read.
  virtual Frame Grab() = 0;
};
