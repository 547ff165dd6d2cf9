/*
 * Wraps a write descriptor. A move hands the descriptor over and leaves -1 behind, so only one
 * object closes it, and the destructor closes whatever is still open.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Quillmoran::platform {

namespace {
// Each write call takes at most this many bytes; the loop sends the rest.
constexpr size_t kMaxWriteSize = 16 * 1024 * 1024;
}  // namespace

OutputFile::~OutputFile() { close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile OutputFile::create(const std::filesystem::path& path) {
  // Mode 0666 is reduced by the umask. A failed open yields an object holding -1, which isOpen
  // reports.
  return OutputFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
}

bool OutputFile::write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, std::min(size, kMaxWriteSize));
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure, so the loop cannot spin forever.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  // The descriptor is dropped before close, so a failed close is never retried and a second call
  // returns true.
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

}  // namespace Quillmoran::platform
