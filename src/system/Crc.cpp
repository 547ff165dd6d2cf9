#include "system/Crc.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

namespace Quillmoran {

namespace {

// Large enough that the folding kernel runs at full speed, small enough to
// stay in the cache between read() and the checksum.
constexpr size_t kBlockSize = 256 * 1024;

// For large files the copy out of the page cache, not the checksum, limits a
// single thread; two threads read alternate chunks (so the file is still
// read front to back, near enough for the disk's read-ahead) and the chunk
// checksums are joined in order.
constexpr uint64_t kTwoThreadsFrom = 16 << 20;
constexpr size_t kChunkSize = 1 << 20;
constexpr int kChunksPerRound = 32;

void reportUnreadable(const std::filesystem::path& path) {
  std::cerr << "Failed to open file '" << path.string() << "'." << std::endl;
}

// Checksum of up to `length` bytes at `offset`; `got` tells how many were
// there. False on a read error (a folder opened as a file, a failing disk).
bool crcOfChunk(int fd, off_t offset, size_t length, unsigned char* buffer, uint32_t& crc,
                size_t& got) {
  crc = 0;
  got = 0;
  while (got < length) {
    const size_t wanted = std::min(kBlockSize, length - got);
    const ssize_t read = ::pread(fd, buffer, wanted, offset + static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) break;
    crc = updateCrc(crc, buffer, static_cast<size_t>(read));
    got += static_cast<size_t>(read);
  }
  return true;
}

bool sequentialCrc(int fd, uint32_t& crc) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockSize]);
  crc = 0;
  while (true) {
    const ssize_t got = ::read(fd, block.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    crc = updateCrc(crc, block.get(), static_cast<size_t>(got));
  }
}

bool twoThreadCrc(int fd, uint32_t& crc) {
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[2 * kBlockSize]);
  crc = 0;
  for (off_t round = 0;; round += static_cast<off_t>(kChunkSize) * kChunksPerRound) {
    uint32_t crcs[kChunksPerRound];
    size_t sizes[kChunksPerRound];
    bool readable[2] = {true, true};
    auto work = [&](int half) {
      for (int chunk = half; chunk < kChunksPerRound; chunk += 2) {
        const off_t offset = round + static_cast<off_t>(chunk) * static_cast<off_t>(kChunkSize);
        if (!crcOfChunk(fd, offset, kChunkSize, buffers.get() + half * kBlockSize, crcs[chunk],
                        sizes[chunk])) {
          readable[half] = false;
        }
        if (!readable[half] || sizes[chunk] < kChunkSize) {
          // End of file: the chunks after this one are empty.
          for (int later = chunk + 2; later < kChunksPerRound; later += 2) sizes[later] = 0;
          return;
        }
      }
    };
    std::thread helper(work, 1);
    work(0);
    helper.join();
    if (!readable[0] || !readable[1]) return false;
    for (int chunk = 0; chunk < kChunksPerRound; ++chunk) {
      if (sizes[chunk] == 0) return true;
      crc = static_cast<uint32_t>(crc32_combine(crc, crcs[chunk], static_cast<z_off_t>(sizes[chunk])));
      if (sizes[chunk] < kChunkSize) return true;
    }
  }
}

}  // namespace

uint32_t updateCrc(uint32_t crc, const void* data, size_t size) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

uint32_t fileCrc(const std::filesystem::path& path) {
  uint32_t crc = 0;
  return readFileCrc(path, crc) ? crc : 0;
}

bool readFileCrc(const std::filesystem::path& path, uint32_t& result) {
  result = 0;
  try {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reportUnreadable(path);
      return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat info {};
    const bool large = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<uint64_t>(info.st_size) >= kTwoThreadsFrom;
    uint32_t crc = 0;
    const bool readable = large ? twoThreadCrc(fd, crc) : sequentialCrc(fd, crc);
    ::close(fd);
    if (!readable) {
      reportUnreadable(path);
      return false;
    }
    result = crc;
    return true;
  } catch (const std::exception& exception) {
    std::cerr << "Found an exception with '" << exception.what() << "'." << std::endl;
  } catch (...) {
    std::cerr << "Found an unknown exception." << std::endl;
  }
  return false;
}

bool checkFileCrc(const std::filesystem::path& path, uint32_t expected) {
  return fileCrc(path) == expected;
}

uint32_t parseHexCrc(std::string_view text) {
  uint32_t value = 0;
  uint32_t weight = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const char c = *it;
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    value += digit * weight;
    weight *= 16;  // wraps to 0 after eight digits: earlier ones stop counting
  }
  return value;
}

}  // namespace Quillmoran
