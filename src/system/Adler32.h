#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmoran {

// Adler-32 (RFC 1950) of a buffer, continuing from `adler` (1 to start).
uint32_t updateAdler32(uint32_t adler, const void* data, size_t size);

}  // namespace Quillmoran
