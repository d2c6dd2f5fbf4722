#pragma once

#include <string>

// A per-user, per-session claim on a name: held from Acquire until Release or
// the object's end, and given up when the process ends, however it ends.
class InstanceLock {
public:
  virtual ~InstanceLock() = default;
  // False when another process holds the name or it cannot be claimed safely.
  virtual bool Acquire(const std::string& name) = 0;
  // The same, waiting up to waitMs for the process that holds the name to
  // give it up: false when it did not meanwhile (Problem() empty) or the name
  // cannot be claimed (Problem() says why).
  virtual bool AcquireWithin(const std::string& name, int waitMs) = 0;
  // Why the last Acquire failed when no other process holds the name (the
  // place for the claim is missing or unsafe, say); empty when one does.
  virtual std::string Problem() const = 0;
  virtual void Release() = 0;
};
