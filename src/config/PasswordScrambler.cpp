#include "config/PasswordScrambler.h"

#include <mutex>
#include <random>
#include <string_view>

#include "base/Log.h"

#ifndef QUILLMORAN_SCRAMBLE_KEY
#error "QUILLMORAN_SCRAMBLE_KEY must be set by the build (cache variable SCRAMBLE_KEY)"
#endif

namespace Quillmoran {

namespace {

constexpr std::string_view SCRAMBLE_KEY = QUILLMORAN_SCRAMBLE_KEY;

constexpr bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

constexpr bool isValidKey(std::string_view key) {
  if (key.size() != 50) return false;
  for (char c : key) {
    if (!isKeyCharacter(c)) return false;
  }
  return true;
}

// Files written under one key only read back under the same key, and the
// stored offset has room for 0 to 255 only: a key of another length or with
// other characters would silently break existing option files.
static_assert(isValidKey(SCRAMBLE_KEY), "the scramble key must be 50 letters, digits or spaces");

constexpr uint32_t kKeyLength = SCRAMBLE_KEY.size();
constexpr char kHexDigits[] = "0123456789abcdef";

struct OffsetGenerator {
  std::mutex mutex;
  std::mt19937_64 engine{std::random_device{}()};
};

OffsetGenerator& offsetGenerator() {
  static OffsetGenerator generator;
  return generator;
}

void appendHexByte(std::string& out, unsigned value) {
  out.push_back(kHexDigits[(value >> 4) & 0xF]);
  out.push_back(kHexDigits[value & 0xF]);
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits, either case; nothing else (no blanks, no sign).
bool readHexPair(std::string_view text, size_t position, unsigned& value) {
  const int high = hexDigitValue(text[position]);
  const int low = hexDigitValue(text[position + 1]);
  if (high < 0 || low < 0) return false;
  value = static_cast<unsigned>(high * 16 + low);
  return true;
}

}  // namespace

uint32_t nextScrambleOffset() {
  OffsetGenerator& generator = offsetGenerator();
  std::lock_guard lock(generator.mutex);
  return std::uniform_int_distribution<uint32_t>(0, kKeyLength - 1)(generator.engine);
}

void seedScrambleOffsets(uint64_t seed) {
  OffsetGenerator& generator = offsetGenerator();
  std::lock_guard lock(generator.mutex);
  generator.engine.seed(seed);
}

std::string scramblePassword(const std::string& password) {
  return scramblePassword(password, nextScrambleOffset());
}

std::string scramblePassword(const std::string& password, uint32_t offset) {
  offset %= kKeyLength;
  std::string result;
  result.reserve(2 + 2 * password.size());
  appendHexByte(result, offset);
  for (size_t i = 0; i < password.size(); ++i) {
    const auto byte = static_cast<unsigned char>(password[i]);
    const auto key = static_cast<unsigned char>(SCRAMBLE_KEY[(offset + i) % kKeyLength]);
    appendHexByte(result, byte ^ key);
  }
  return result;
}

std::string unscramblePassword(const std::string& scrambled) {
  const size_t length = scrambled.size();
  // Two characters is the stored form of an empty password.
  if (length <= 3 || length % 2 != 0) return {};

  // The stored text is the password in reversible form: the log gets its
  // length only.
  unsigned offset = 0;
  if (!readHexPair(scrambled, 0, offset)) {
    LOG(Info, "Unable to decrypt password [%zu characters] : magic number non a valid hexa data",
        length);
    return {};
  }
  std::string password;
  password.reserve(length / 2 - 1);
  size_t keyIndex = offset;
  for (size_t position = 2; position + 2 <= length; position += 2, ++keyIndex) {
    unsigned value = 0;
    if (!readHexPair(scrambled, position, value)) {
      LOG(Info, "Unable to decrypt password [%zu characters] : '%s' non a valid hexa data at position %i",
          length, scrambled.substr(position, 2).c_str(), static_cast<int>(position));
      return {};
    }
    const auto key = static_cast<unsigned char>(SCRAMBLE_KEY[keyIndex % kKeyLength]);
    password.push_back(static_cast<char>((value ^ key) & 0xFF));
  }
  return password;
}

}  // namespace Quillmoran
