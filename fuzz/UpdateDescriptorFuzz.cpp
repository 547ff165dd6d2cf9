// The update descriptor reader on a text of any content.

#include <string>

#include "FuzzSupport.h"
#include "config/PatchConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  PatchConfig descriptor;
  // The descriptor is parsed from text, so no input file is written.
  if (!descriptor.parse(std::string(reinterpret_cast<const char*>(data), size))) {
    if (descriptor.getLastError().empty()) fuzz::fail("a descriptor refused without a reason");
    return 0;
  }
  if (descriptor.getGameVersion().empty()) fuzz::fail("a descriptor read without a game version");
  // Every file an accepted descriptor lists needs at least one path and one of the two known
  // types.
  for (const auto& file : descriptor.getFiles()) {
    if (file->paths.empty()) fuzz::fail("a file to download without a path");
    if (file->type != FILE_FULL && file->type != FILE_PATCH) fuzz::fail("a file of no known type");
  }
  return 0;
}
