// The package manifest reader on a file of any content. It either throws
// ErrorContainer or hands out entries whose names stay inside the folders
// they are joined to.

#include <string_view>

#include "FuzzSupport.h"
#include "base/ErrorContainer.h"
#include "config/PatchManifest.h"

namespace {

bool climbsOrIsAbsolute(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return true;
  const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (driveLetter) return true;
  while (true) {
    const size_t end = name.find_first_of("/\\");
    if (name.substr(0, end) == "..") return true;
    if (end == std::string_view::npos) return false;
    name.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  try {
    const PatchManifest manifest(fuzz::writeInput("manifest.xml", data, size));
    for (const ManifestEntry& entry : manifest.getEntries()) {
      if (climbsOrIsAbsolute(entry.nameFrom) || climbsOrIsAbsolute(entry.nameTo))
        fuzz::fail("a manifest name that leaves its folder");
    }
  } catch (const ErrorContainer&) {
  }
  return 0;
}
