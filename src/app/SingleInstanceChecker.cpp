#include "app/SingleInstanceChecker.h"

#include <cstdlib>

#include "platform/InstanceLock.h"

namespace kel {

SingleInstanceChecker::SingleInstanceChecker(const std::string& name) : lock_(InstanceLock::Acquire(name)) {
  if (!lock_) std::exit(0);
}

SingleInstanceChecker::~SingleInstanceChecker() = default;

void SingleInstanceChecker::Release() { lock_.reset(); }

}  // namespace kel
