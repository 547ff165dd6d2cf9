/*
 * Replaces the global new and delete with malloc and free plus a per-thread countdown:
 * failAllocationAfter arms it, the chosen allocation throws std::bad_alloc, and allocationFailed
 * reports whether that happened.
 */
#include "AllocationFailure.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long gAllocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
  // Post-decrement: armed with 0, the next call throws and leaves -1.
  if (gAllocationsBeforeFailure >= 0 && gAllocationsBeforeFailure-- == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace Quillmoran::test {

void failAllocationAfter(long count) { gAllocationsBeforeFailure = count; }

bool allocationFailed() {
  const bool failed = gAllocationsBeforeFailure < 0;
  gAllocationsBeforeFailure = -1;
  return failed;
}

}  // namespace Quillmoran::test
