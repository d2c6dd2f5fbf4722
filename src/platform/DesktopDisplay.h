#pragma once

// The desktop's display.
class DesktopDisplay {
public:
  virtual ~DesktopDisplay() = default;
  // Whether it can be reached at all.
  virtual bool Available() const = 0;
  // Has onLost called, once, when the connection to the display breaks, and
  // then ends the process with exit code 0 instead of the display library's own
  // words and exit code.
  virtual void WhenLost(void (*onLost)()) = 0;
};
