#include "system/Adler32.h"

#include <isa-l/igzip_lib.h>

namespace Quillmoran {

uint32_t updateAdler32(uint32_t adler, const void* data, size_t size) {
  // isa-l's vectorised kernel: every byte of every patched file goes through
  // here, so the plain loop would be a visible share of the decoding time.
  return isal_adler32(adler, static_cast<const unsigned char*>(data), size);
}

}  // namespace Quillmoran
