/*
 * Claims the name once, at construction, and answers later questions from that stored result.
 */
#include "app/SingleInstanceChecker.h"

#include "platform/InstanceLock.h"

namespace kel {

SingleInstanceChecker::SingleInstanceChecker(std::unique_ptr<InstanceLock> lock, const std::string& name)
    : lock_(std::move(lock)), acquired_(lock_->Acquire(name)) {}

// Defined here because unique_ptr can delete InstanceLock only where its type is complete.
SingleInstanceChecker::~SingleInstanceChecker() = default;

std::string SingleInstanceChecker::Problem() const { return acquired_ ? "" : lock_->Problem(); }

void SingleInstanceChecker::Release() {
  lock_->Release();
  acquired_ = false;
}

}  // namespace kel
