// The VCDIFF decoder on a patch and an old file. Input: the size of the pieces
// the patch is handed over in (2 bytes, 0 for all at once), the old file's
// length (4 bytes), the old file, then the patch; all little-endian.
//
// The patch is decoded twice, all at once and in pieces: both runs must give
// the same bytes and end the same way, whatever the piece boundaries cut.

#include <cstring>
#include <span>
#include <string_view>

#include "FuzzSupport.h"
#include "system/VcdiffDecoder.h"

namespace {

using namespace Quillmoran;

struct Outcome {
  uint64_t outputSize = 0;
  uint64_t outputHash = 14695981039346656037ull;  // FNV-1a
  int errorCode = 0;
};

Outcome decode(std::span<const uint8_t> oldFile, std::span<const uint8_t> patch, size_t pieceSize) {
  MemoryVcdiffSource source(oldFile);
  VcdiffDecoder decoder(oldFile.empty() ? nullptr : &source);
  Outcome outcome;
  size_t offset = 0;
  while (true) {
    const size_t length = std::min(pieceSize, patch.size() - offset);
    const bool last = offset + length == patch.size();
    decoder.setInput(patch.data() + offset, length, last);
    offset += length;
    while (true) {
      const VcdiffStatus status = decoder.decode();
      if (status == VcdiffStatus::NeedInput) break;
      if (status == VcdiffStatus::Error) {
        outcome.errorCode = decoder.errorCode();
        if (outcome.errorCode >= 0) fuzz::fail("an error without a negative code");
        return outcome;
      }
      if (status == VcdiffStatus::Output) {
        for (const uint8_t byte : decoder.output()) outcome.outputHash = (outcome.outputHash ^ byte) * 1099511628211ull;
        outcome.outputSize += decoder.output().size();
      }
    }
    if (last) return outcome;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t pieceSize = fuzz::takeNumber(input, 2);
  const size_t oldSize = std::min<size_t>(fuzz::takeNumber(input, 4), input.size());
  const auto* rest = reinterpret_cast<const uint8_t*>(input.data());
  const std::span<const uint8_t> oldFile(rest, oldSize);
  const std::span<const uint8_t> patch(rest + oldSize, input.size() - oldSize);

  const Outcome whole = decode(oldFile, patch, patch.size());
  if (pieceSize == 0 || pieceSize >= patch.size()) return 0;
  const Outcome pieces = decode(oldFile, patch, pieceSize);
  if (pieces.errorCode != whole.errorCode) fuzz::fail("pieces and the whole patch end differently");
  if (pieces.outputSize != whole.outputSize || pieces.outputHash != whole.outputHash)
    fuzz::fail("pieces and the whole patch give different bytes");
  return 0;
}
