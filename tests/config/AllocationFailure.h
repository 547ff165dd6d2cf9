#pragma once

// Allocation failure on demand for the test program that links
// AllocationFailure.cpp, which replaces the global operator new.

namespace Quillmoran::test {

// The `count`-th allocation from now on (0: the next one) throws
// std::bad_alloc, once.
void failAllocationAfter(long count);

// Whether the failure set up above has happened; disarms it if not.
bool allocationFailed();

}  // namespace Quillmoran::test
