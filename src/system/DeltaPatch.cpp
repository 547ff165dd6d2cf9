#include "system/DeltaPatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "system/VcdiffDecoder.h"

namespace Quillmoran {

namespace {

// Every read of the patch file is this long; progress lines number the old
// file in blocks of the same size.
constexpr size_t kBlockSize = 16384;

bool readFully(int fd, uint64_t offset, uint8_t* destination, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t count = ::pread(fd, destination + got, length - got, static_cast<off_t>(offset + got));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;  // an error, or the file shrank under us
    got += static_cast<size_t>(count);
  }
  return true;
}

// The old file, read where the decoder asks. The decoder already gathers and
// orders its reads, so there is nothing to cache here. Each read is announced
// with the number of the block it starts in.
class OldFileSource : public VcdiffSource {
 public:
  OldFileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, uint8_t* destination, size_t length) override {
    std::fprintf(stderr, "XD3_GETSRCBLK %lld\n", static_cast<long long>(offset / kBlockSize));
    return readFully(fd_, offset, destination, length);
  }

 private:
  int fd_;
  uint64_t size_;
};

bool writeFully(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t count = ::write(fd, data, length);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    length -= static_cast<size_t>(count);
  }
  return true;
}

// Reads up to `length` bytes, fewer only at the end of the file.
ssize_t readPatch(int fd, uint8_t* destination, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t count = ::read(fd, destination + got, length - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(got);
}

void say(const char* line) { std::fputs(line, stderr); }

}  // namespace

int decodeDelta(int oldFile, int patchFile, int outputFile) {
  std::unique_ptr<OldFileSource> source;
  if (oldFile >= 0) {
    struct stat status {};
    if (::fstat(oldFile, &status) != 0) return kDeltaPatchOldFileUnreadable;
    source = std::make_unique<OldFileSource>(oldFile, static_cast<uint64_t>(status.st_size));
  }
  VcdiffDecoder decoder(source.get());

  // A pipe cannot seek; it is read from where it stands.
  ::lseek(patchFile, 0, SEEK_SET);
  std::unique_ptr<uint8_t[]> input = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  while (true) {
    const ssize_t got = readPatch(patchFile, input.get(), kBlockSize);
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
          if (!writeFully(outputFile, window.data(), window.size())) return kDeltaPatchWriteFailed;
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
  const int patch = ::open(patchFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (patch < 0) {
    std::fprintf(stderr, "Failed to open file '%s'.\n", patchFile.c_str());
    result = kDeltaPatchCannotOpenPatch;
  } else {
    int old = ::open(oldFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (old >= 0 && (::fstat(old, &status) != 0 || S_ISDIR(status.st_mode))) {
      // A folder in the old file's place is no old file at all.
      ::close(old);
      old = -1;
    }
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0) {
      std::fprintf(stderr, "Failed to open file '%s'.\n", outputFile.c_str());
      result = kDeltaPatchCannotOpenOutput;
    } else {
      result = decodeDelta(old, patch, output);
      if (::close(output) != 0 && result == kDeltaPatchOk) result = kDeltaPatchWriteFailed;
    }
    if (old >= 0) ::close(old);
    ::close(patch);
  }
  if (result != kDeltaPatchOk) std::fprintf(stderr, "Decode error: %d\n", result);
  return result;
}

}  // namespace Quillmoran
