#pragma once

#include <memory>
#include <string>

class InstanceLock;

namespace kel {

// Claims name for this user's session through lock. When another instance
// holds it, or it cannot be claimed safely, Acquired() is false and the caller
// ends quietly with exit code 0.
class SingleInstanceChecker {
public:
  SingleInstanceChecker(std::unique_ptr<InstanceLock> lock, const std::string& name);
  ~SingleInstanceChecker();
  bool Acquired() const { return acquired_; }
  // When not acquired although no other instance runs: why (see InstanceLock).
  std::string Problem() const;
  // Gives the name back early, so a new instance can start while this one ends.
  void Release();

private:
  std::unique_ptr<InstanceLock> lock_;
  bool acquired_ = false;
};

}  // namespace kel
