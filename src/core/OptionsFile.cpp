#include "core/Options.h"

namespace Quillmoran {

// Placeholder until the options file format lands: defaults only.
void Options::load() {
  std::lock_guard lock(mutex_);
  globalDownloadRate_ = 40;
  globalUploadRate_ = 4;
  p2pDownloadRate_ = 40;
  p2pUploadRate_ = 4;
}

bool Options::save() { return false; }

}  // namespace Quillmoran
