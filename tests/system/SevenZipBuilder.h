#pragma once

// Hand-made 7z archives, for catalogues that 7zz itself never writes.

#include <lzma.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "system/Crc.h"

namespace Quillmoran::test {

// The format's variable-length number: as many leading one bits in the first
// byte as little-endian bytes follow it.
inline std::string sevenZipNumber(uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (uint64_t(1) << (7 * (extra + 1)))) ++extra;
  std::string out(1, static_cast<char>(extra == 8 ? 0xFF : (0xFF00 >> extra) | (value >> (8 * extra))));
  for (int i = 0; i < extra; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string littleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// An archive without file data whose catalogue is `header` (starting with
// its 0x01), stored packed with LZMA as 7-Zip stores it. `declaredSize`, when
// given, replaces the unpacked size the archive states for it.
inline std::string sevenZipWithCatalogue(const std::string& header,
                                         std::optional<uint64_t> declaredSize = std::nullopt) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  options.dict_size = 1 << 20;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t properties[5];
  std::string packed(header.size() + header.size() / 2 + 65536, '\0');
  size_t packedSize = 0;
  if (lzma_properties_encode(&filters[0], properties) != LZMA_OK ||
      lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                             reinterpret_cast<uint8_t*>(packed.data()), &packedSize, packed.size()) != LZMA_OK) {
    throw std::runtime_error("cannot pack the catalogue");
  }
  packed.resize(packedSize);

  const std::string record =
      std::string("\x17\x06", 2) + sevenZipNumber(0) + sevenZipNumber(1) + "\x09" + sevenZipNumber(packed.size()) +
      std::string("\x00\x07\x0b", 3) + sevenZipNumber(1) + std::string(1, '\0') + sevenZipNumber(1) +
      "\x23\x03\x01\x01" + sevenZipNumber(5) + std::string(reinterpret_cast<const char*>(properties), 5) +
      "\x0c" + sevenZipNumber(declaredSize.value_or(header.size())) + "\x0a\x01" +
      littleEndian(updateCrc(0, header.data(), header.size()), 4) + std::string(2, '\0');
  const std::string next = littleEndian(packed.size(), 8) + littleEndian(record.size(), 8) +
                           littleEndian(updateCrc(0, record.data(), record.size()), 4);
  return std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + littleEndian(updateCrc(0, next.data(), next.size()), 4) +
         next + packed + record;
}

}  // namespace Quillmoran::test
