#pragma once

#include <cstdint>
#include <vector>

namespace Quillmoran {

// Method ids of the 7z format.
namespace sevenZipMethod {
constexpr uint64_t kCopy = 0x00;
constexpr uint64_t kDelta = 0x03;
constexpr uint64_t kLzma2 = 0x21;
constexpr uint64_t kLzma = 0x030101;
constexpr uint64_t kPpmd = 0x030401;
constexpr uint64_t kBcj = 0x03030103;
constexpr uint64_t kBcj2 = 0x0303011B;
constexpr uint64_t kPowerPc = 0x03030205;
constexpr uint64_t kIa64 = 0x03030401;
constexpr uint64_t kArm = 0x03030501;
constexpr uint64_t kArmThumb = 0x03030701;
constexpr uint64_t kSparc = 0x03030805;
constexpr uint64_t kDeflate = 0x040108;
constexpr uint64_t kBzip2 = 0x040202;
constexpr uint64_t kAes = 0x06F10701;
}  // namespace sevenZipMethod

// What the start of a 7z archive says about it, read without decoding any
// file: whether its start header is intact, and the methods of each folder
// (solid block).
struct SevenZipCatalogue {
  bool signatureFound = false;
  bool startHeaderIntact = false;  // its CRC matches
  // The file ends before the start header, or before the catalogue that an
  // intact start header points to.
  bool truncated = false;
  // False when the catalogue could not be read here: damaged, encrypted, or in
  // a form this reader does not follow. The decoder then has the last word.
  bool foldersKnown = false;
  // The method ids of each folder's coders, folders in catalogue order.
  std::vector<std::vector<uint64_t>> folderMethods;
};

// Reads the catalogue of the 7z archive open on `fd` (by position; the file
// offset is left alone). Never fails: what cannot be read is left unknown.
// Memory stays bounded whatever the archive claims.
SevenZipCatalogue readSevenZipCatalogue(int fd);

}  // namespace Quillmoran
