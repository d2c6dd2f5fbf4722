#pragma once

#include <memory>
#include <string>

class InstanceLock;

namespace kel {

// Claims name for this user's session; when another instance holds it, or it
// cannot be claimed safely, ends the process at once with exit code 0.
class SingleInstanceChecker {
public:
  explicit SingleInstanceChecker(const std::string& name);
  ~SingleInstanceChecker();
  // Gives the name back early, so a new instance can start while this one ends.
  void Release();

private:
  std::unique_ptr<InstanceLock> lock_;
};

}  // namespace kel
