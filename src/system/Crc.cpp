#include "system/Crc.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/ReadOnlyFile.h"

namespace Quillmoran {

namespace {

using platform::ReadOnlyFile;

// Large enough that the folding kernel runs at full speed, small enough to
// stay in the cache between the read and the checksum.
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
// there. False on a read error (a failing disk).
bool crcOfChunk(ReadOnlyFile& file, uint64_t offset, size_t length, unsigned char* buffer, uint32_t& crc,
                size_t& got) {
  crc = 0;
  got = 0;
  while (got < length) {
    const int64_t read = file.readAt(offset + got, buffer, std::min(kBlockSize, length - got));
    if (read < 0) return false;
    if (read == 0) break;
    crc = updateCrc(crc, buffer, static_cast<size_t>(read));
    got += static_cast<size_t>(read);
  }
  return true;
}

bool sequentialCrc(ReadOnlyFile& file, uint32_t& crc) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockSize]);
  size_t got = 0;
  // One chunk as long as the file can be: it ends at the end of the file.
  return crcOfChunk(file, 0, SIZE_MAX, block.get(), crc, got);
}

bool twoThreadCrc(ReadOnlyFile& file, uint32_t& crc) {
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[2 * kBlockSize]);
  crc = 0;
  // Once a helper thread could not start (a process limit, no memory for its
  // stack), the rest of the file is read by this thread alone.
  bool alone = false;
  for (uint64_t round = 0;; round += uint64_t(kChunkSize) * kChunksPerRound) {
    uint32_t crcs[kChunksPerRound];
    size_t sizes[kChunksPerRound];
    bool readable[2] = {true, true};
    auto work = [&](int half) {
      for (int chunk = half; chunk < kChunksPerRound; chunk += 2) {
        const uint64_t offset = round + uint64_t(chunk) * kChunkSize;
        if (!crcOfChunk(file, offset, kChunkSize, buffers.get() + half * kBlockSize, crcs[chunk],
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
    std::optional<std::thread> helper;
    if (!alone) {
      try {
        helper.emplace(work, 1);
      } catch (const std::exception&) {
        alone = true;
      }
    }
    work(0);
    if (helper) {
      helper->join();
    } else {
      work(1);
    }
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
    // Not a regular file (a folder, a FIFO that would block): unreadable.
    ReadOnlyFile file;
    if (!file.open(path)) {
      reportUnreadable(path);
      return false;
    }
    file.adviseSequential();
    uint32_t crc = 0;
    const bool readable = file.size() >= kTwoThreadsFrom ? twoThreadCrc(file, crc) : sequentialCrc(file, crc);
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
