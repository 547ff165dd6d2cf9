// The games registry reader on a file of any content.

#include "FuzzSupport.h"
#include "config/LocalGameConfig.h"

// load's verdict and getLastError must agree: an accepted registry has a version, a path and no
// error, and a refused one gives a reason.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  LocalGameConfig games;
  if (games.load(fuzz::writeInput("games.xml", data, size), "harrowfell")) {
    if (games.getVersion().empty() || games.getPath().empty()) fuzz::fail("a registry read without version or path");
    if (!games.getLastError().empty()) fuzz::fail("a registry read with an error");
  } else if (games.getLastError().empty()) {
    fuzz::fail("a registry refused without a reason");
  }
  return 0;
}
