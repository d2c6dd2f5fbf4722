#pragma once

#include <functional>

// Requests to end the program from outside (a logout, kill).
class TerminationSignals {
public:
  virtual ~TerminationSignals() = default;
  // From now on such requests no longer end the process on the spot.
  virtual void Catch() = 0;
  // From now on such requests end the process at once, as they end any
  // command (a capture from the command line has nothing to end in order).
  virtual void EndAtOnce() = 0;
  // True once a request has arrived.
  virtual bool Requested() const = 0;
  // Calls onRequest on the event loop's thread for each request, also for one
  // that came before. Needs the toolkit's event loop; call once.
  virtual void Watch(std::function<void()> onRequest) = 0;
};
