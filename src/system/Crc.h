#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace Quillmoran {

// The standard CRC-32 (ISO 3309 / IEEE 802.3, reflected, as zlib computes it)
// of a file's whole content. 0 when the file cannot be read, with a line on
// standard error. Memory use does not grow with the file.
uint32_t fileCrc(const std::filesystem::path& path);

// Same, but tells an unreadable file (false, after the standard-error line)
// from a readable one whose checksum happens to be 0.
bool readFileCrc(const std::filesystem::path& path, uint32_t& crc);

bool checkFileCrc(const std::filesystem::path& path, uint32_t expected);

// Reads a checksum text. Never fails: characters that are not hexadecimal
// digits count as 0, and only the last eight characters matter.
uint32_t parseHexCrc(std::string_view text);

// CRC-32 of a buffer, continuing from `crc` (0 to start).
uint32_t updateCrc(uint32_t crc, const void* data, size_t size);

}  // namespace Quillmoran
