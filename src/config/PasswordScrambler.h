#pragma once

#include <cstdint>
#include <string>

namespace Quillmoran {

// The stored form of the proxy password: two hexadecimal digits holding a
// random offset into the scramble key, then one pair per password byte,
// mixed with the key. It keeps the password away from a casual look at the
// options file; anyone holding the key can reverse it, which is why the file
// itself is kept private to its owner.

// Scrambles with a fresh offset from the process's offset generator.
std::string scramblePassword(const std::string& password);

// Scrambles with the given offset (taken modulo the key's length).
std::string scramblePassword(const std::string& password, uint32_t offset);

// The plain password, or an empty text when the stored form cannot be read
// (logged, without the stored text itself).
std::string unscramblePassword(const std::string& scrambled);

// The next offset, 0 to 49. The generator is seeded once per process from
// the system's entropy source.
uint32_t nextScrambleOffset();

// Makes the offsets drawn from now on reproducible.
void seedScrambleOffsets(uint64_t seed);

}  // namespace Quillmoran
