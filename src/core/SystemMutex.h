#pragma once

#include <string>

namespace Quillmoran {

enum class SystemMutexResult { Created, AlreadyExists, Failed };

// The process-wide single-instance lock. Failed is logged with its reason;
// AlreadyExists is not (a second instance ends silently).
SystemMutexResult createSystemMutex(const std::string& name);

// Releases the lock if this process holds it; returns whether it did. A
// second call is harmless. Callers log "Free System Mutex" first.
bool releaseSystemMutex();

}  // namespace Quillmoran
