// The stored proxy password: any stored text unscrambles without harm, and a
// password read from one comes back from its own scrambled form.

#include <string>

#include "FuzzSupport.h"
#include "config/PasswordScrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  const std::string stored(reinterpret_cast<const char*>(data), size);
  const std::string password = unscramblePassword(stored);
  if (password.size() > stored.size() / 2) fuzz::fail("a password longer than its stored form allows");
  for (uint32_t offset : {0u, static_cast<uint32_t>(size)}) {
    if (unscramblePassword(scramblePassword(password, offset)) != password)
      fuzz::fail("a password changed through scrambling");
  }
  return 0;
}
