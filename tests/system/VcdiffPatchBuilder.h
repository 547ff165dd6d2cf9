#pragma once

// Hand-made VCDIFF patches, for the cases xdelta3 itself never writes.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Quillmoran::test {

inline std::string vcdInteger(uint64_t value) {
  std::string digits(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) digits.insert(digits.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return digits;
}

inline uint32_t adler32Of(const std::string& bytes) {
  return static_cast<uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Magic, version 0, the indicator, then whatever the indicator announces.
inline std::string vcdHeader(uint8_t indicator = 0, const std::string& rest = {}) {
  return std::string("\xD6\xC3\xC4\x00", 4) + static_cast<char>(indicator) + rest;
}

struct VcdWindow {
  uint8_t indicator = 0;  // 0x01 source, 0x02 target; 0x04 is added when `checksum` is set
  uint64_t segmentLength = 0;
  uint64_t segmentPosition = 0;
  uint64_t targetLength = 0;
  uint8_t deltaIndicator = 0;
  std::string data;
  std::string instructions;
  std::string addresses;
  std::optional<uint32_t> checksum;
  std::optional<uint64_t> deltaLength;  // set only to write a wrong one

  std::string encode() const {
    std::string body = vcdInteger(targetLength) + static_cast<char>(deltaIndicator) +
                       vcdInteger(data.size()) + vcdInteger(instructions.size()) +
                       vcdInteger(addresses.size());
    if (checksum) {
      for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((*checksum >> shift) & 0xFF);
    }
    body += data + instructions + addresses;
    std::string out(1, static_cast<char>(indicator | (checksum ? 0x04 : 0)));
    if (indicator & 0x03) out += vcdInteger(segmentLength) + vcdInteger(segmentPosition);
    return out + vcdInteger(deltaLength.value_or(body.size())) + body;
  }
};

// One window that adds `bytes` with a single ADD instruction.
inline VcdWindow addWindow(const std::string& bytes, bool withChecksum = true) {
  VcdWindow window;
  window.targetLength = bytes.size();
  window.data = bytes;
  window.instructions = std::string(1, '\x01') + vcdInteger(bytes.size());
  if (withChecksum) window.checksum = adler32Of(bytes);
  return window;
}

}  // namespace Quillmoran::test
