#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillmoran {

namespace platform {
class ReadOnlyFile;
}  // namespace platform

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

// Bounds on what an archive may declare. The decoder allocates for every
// declared entry and holds the side streams of a BCJ2 block whole before it
// checks anything, so a few hundred bytes could otherwise claim gigabytes.
// A game update stays far below them.
namespace sevenZipLimit {
constexpr uint64_t kEntries = 1 << 18;             // files and folders, and files with data
constexpr uint64_t kCatalogueSize = 64 << 20;      // the catalogue, stored or unpacked
constexpr uint64_t kBcj2SideStreams = 64 << 20;    // the three side streams of one BCJ2 block
}  // namespace sevenZipLimit

// What the catalogue of a 7z archive says, read and checked before any file
// is decoded.
struct SevenZipCatalogue {
  enum class Verdict {
    Readable,          // every field below is known
    NotSevenZip,       // no signature
    Truncated,         // the file ends before its catalogue does
    ChecksumMismatch,  // the start header or the catalogue is damaged
    Malformed,         // intact, but not a catalogue this reader can follow
    Unsupported,       // encrypted or otherwise packed catalogue, external data
    TooLarge,          // declares more than the bounds above
  };
  Verdict verdict = Verdict::NotSevenZip;
  // The method ids of each folder's coders (solid blocks), in catalogue order.
  std::vector<std::vector<uint64_t>> folderMethods;
  uint64_t entries = 0;
  // The entries' names as stored (UTF-16LE, each with its terminator), and
  // where each starts; empty when the catalogue holds no names.
  std::string names;
  std::vector<uint32_t> nameStarts;
};

// Reads and checks the catalogue of the 7z archive in `file`. Memory stays
// bounded whatever the archive claims.
SevenZipCatalogue readSevenZipCatalogue(platform::ReadOnlyFile& file);

// The name of entry `index` in UTF-8, converted without any normalisation so
// that the bytes written are those the archive's maker stored. Nothing when
// the catalogue holds no such name or it is not valid UTF-16.
std::optional<std::string> sevenZipEntryName(const SevenZipCatalogue& catalogue, size_t index);

}  // namespace Quillmoran
