#include "core/SystemMutex.h"

#include <memory>
#include <mutex>

#include "base/Log.h"
#include "platform/Platform.h"

namespace Quillmoran {

namespace {
std::mutex gLockGuard;
std::unique_ptr<platform::InstanceLock> gLock;
}  // namespace

SystemMutexResult createSystemMutex(const std::string& name) {
  std::lock_guard guard(gLockGuard);
  platform::InstanceLock::Status status;
  std::string reason;
  auto lock = platform::InstanceLock::acquire(name, status, &reason);
  switch (status) {
    case platform::InstanceLock::Status::Acquired:
      gLock = std::move(lock);
      return SystemMutexResult::Created;
    case platform::InstanceLock::Status::AlreadyHeld:
      return SystemMutexResult::AlreadyExists;
    case platform::InstanceLock::Status::Failed:
      // The launcher ends with code 1 at once: without this line nobody could
      // tell why it does not start.
      LOG(Error, "Impossible de créer le verrou %s : %s", name.c_str(), reason.c_str());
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
