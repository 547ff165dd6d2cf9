#include "core/SystemMutex.h"

#include <memory>
#include <mutex>

#include "platform/Platform.h"

namespace Quillmoran {

namespace {
std::mutex gLockGuard;
std::unique_ptr<platform::InstanceLock> gLock;
}  // namespace

SystemMutexResult createSystemMutex(const std::string& name) {
  std::lock_guard guard(gLockGuard);
  platform::InstanceLock::Status status;
  auto lock = platform::InstanceLock::acquire(name, status);
  switch (status) {
    case platform::InstanceLock::Status::Acquired:
      gLock = std::move(lock);
      return SystemMutexResult::Created;
    case platform::InstanceLock::Status::AlreadyHeld:
      return SystemMutexResult::AlreadyExists;
    case platform::InstanceLock::Status::Failed:
      break;
  }
  return SystemMutexResult::Failed;
}

bool releaseSystemMutex() {
  std::lock_guard guard(gLockGuard);
  if (!gLock) return false;
  gLock.reset();
  return true;
}

}  // namespace Quillmoran
