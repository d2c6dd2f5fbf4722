#pragma once

#include <memory>
#include <string>

// A per-user, per-session claim on a name. The claim lasts while the object
// lives, and ends with the process however it ends.
class InstanceLock {
public:
  // Null when another process holds the name or the claim cannot be made safely.
  static std::unique_ptr<InstanceLock> Acquire(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

private:
  explicit InstanceLock(int handle) : handle_(handle) {}
  int handle_;
};
