#include "system/Crc.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <memory>

namespace Quillmoran {

namespace {
// Large enough that the folding kernel runs at full speed, small enough to
// stay in the cache between read() and the checksum.
constexpr size_t kBlockSize = 256 * 1024;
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
      std::cerr << "Failed to open file '" << path.string() << "'." << std::endl;
      return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockSize]);
    uint32_t crc = 0;
    while (true) {
      const ssize_t got = ::read(fd, block.get(), kBlockSize);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // A read error (a folder opened as a file, a failing disk) is an
        // unreadable file, not a short one.
        ::close(fd);
        std::cerr << "Failed to open file '" << path.string() << "'." << std::endl;
        return false;
      }
      if (got == 0) break;
      crc = updateCrc(crc, block.get(), static_cast<size_t>(got));
    }
    ::close(fd);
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
