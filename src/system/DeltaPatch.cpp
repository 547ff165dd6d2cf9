#include "system/DeltaPatch.h"

#include <cstdio>
#include <memory>

#include "platform/OutputFile.h"
#include "platform/ReadOnlyFile.h"
#include "system/VcdiffDecoder.h"

namespace Quillmoran {

namespace {

using platform::OutputFile;
using platform::ReadOnlyFile;

// Every read of the patch file is this long; progress lines number the old
// file in blocks of the same size.
constexpr size_t kBlockSize = 16384;

// The old file, read where the decoder asks. The decoder already gathers and
// orders its reads, so there is nothing to cache here. Each read is announced
// with the number of the block it starts in.
class OldFileSource : public VcdiffSource {
 public:
  explicit OldFileSource(ReadOnlyFile& file) : file_(file) {}

  uint64_t size() const override { return file_.size(); }

  bool read(uint64_t offset, uint8_t* destination, size_t length) override {
    std::fprintf(stderr, "XD3_GETSRCBLK %lld\n", static_cast<long long>(offset / kBlockSize));
    // Fewer bytes: the file shrank under us.
    return file_.readAt(offset, destination, length) == static_cast<int64_t>(length);
  }

 private:
  ReadOnlyFile& file_;
};

void say(const char* line) { std::fputs(line, stderr); }

}  // namespace

int decodeDelta(ReadOnlyFile* oldFile, ReadOnlyFile& patchFile, OutputFile& outputFile) {
  std::unique_ptr<OldFileSource> source;
  if (oldFile != nullptr) source = std::make_unique<OldFileSource>(*oldFile);
  VcdiffDecoder decoder(source.get());

  std::unique_ptr<uint8_t[]> input = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  for (uint64_t offset = 0;; offset += kBlockSize) {
    const int64_t got = patchFile.readAt(offset, input.get(), kBlockSize);
    if (got < 0) return kDeltaPatchReadFailed;
    const bool last = static_cast<size_t>(got) < kBlockSize;
    decoder.setInput(input.get(), static_cast<size_t>(got), last);
    while (true) {
      const VcdiffStatus status = decoder.decode();
      if (status == VcdiffStatus::NeedInput) {
        say("XD3_INPUT\n");
        break;
      }
      switch (status) {
        case VcdiffStatus::Output: {
          say("XD3_OUTPUT\n");
          const std::span<const uint8_t> window = decoder.output();
          if (!outputFile.write(window.data(), window.size())) return kDeltaPatchWriteFailed;
          break;
        }
        case VcdiffStatus::GotHeader:
          say("XD3_GOTHEADER\n");
          break;
        case VcdiffStatus::WindowStart:
          say("XD3_WINSTART\n");
          break;
        case VcdiffStatus::WindowFinish:
          say("XD3_WINFINISH\n");
          break;
        default:
          std::fprintf(stderr, "!!! INVALID %s %d !!!\n", decoder.errorMessage().c_str(),
                       decoder.errorCode());
          return decoder.errorCode();
      }
    }
    if (last) return kDeltaPatchOk;
  }
}

int applyDeltaPatch(const std::filesystem::path& oldFile, const std::filesystem::path& patchFile,
                    const std::filesystem::path& outputFile) {
  int result = kDeltaPatchOk;
  ReadOnlyFile patch;
  if (!patch.open(patchFile)) {
    std::fprintf(stderr, "Failed to open file '%s'.\n", patchFile.c_str());
    result = kDeltaPatchCannotOpenPatch;
  } else {
    // A folder or a FIFO in the old file's place is no old file at all.
    ReadOnlyFile old;
    const bool haveOld = old.open(oldFile);
    OutputFile output = OutputFile::create(outputFile);
    if (!output.isOpen()) {
      std::fprintf(stderr, "Failed to open file '%s'.\n", outputFile.c_str());
      result = kDeltaPatchCannotOpenOutput;
    } else {
      result = decodeDelta(haveOld ? &old : nullptr, patch, output);
      if (!output.close() && result == kDeltaPatchOk) result = kDeltaPatchWriteFailed;
    }
  }
  if (result != kDeltaPatchOk) std::fprintf(stderr, "Decode error: %d\n", result);
  return result;
}

}  // namespace Quillmoran
