/*
 * Renders an error code zero-padded to five digits: 307 becomes "00307".
 */
#include "base/ErrorContainer.h"

#include <cstdio>

namespace Quillmoran {

std::string ErrorContainer::codeText() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%05d", code());
  return buffer;
}

}  // namespace Quillmoran
