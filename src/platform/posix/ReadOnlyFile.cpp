/*
 * Wraps one read-only descriptor that is only ever left open on a regular file. It keeps the size
 * taken at open, and the last failure as an Error kind plus the errno behind it. open resets that
 * state before trying, reads use positioned reads that never depend on a shared file offset, and
 * errorText turns the kept failure into a message.
 */
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Quillmoran::platform {

ReadOnlyFile::~ReadOnlyFile() { close(); }

// The moved-from object is left holding -1, so only one destructor closes the descriptor.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      error_(other.error_),
      errno_(other.errno_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    error_ = other.error_;
    errno_ = other.errno_;
  }
  return *this;
}

bool ReadOnlyFile::open(const std::filesystem::path& path, bool followLinks) {
  close();
  error_ = Error::None;
  errno_ = 0;
  size_ = 0;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!followLinks) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    errno_ = errno;
    // With O_NOFOLLOW, ELOOP means the last path component is a link, which is reported as not a
    // regular file.
    error_ = errno_ == ENOENT ? Error::Missing
             : errno_ == ELOOP && !followLinks ? Error::NotRegular
                                               : Error::Unreadable;
    return false;
  }
  struct stat status {};
  // fstat on the open descriptor checks the very file that was opened, not whatever the path names
  // by now.
  if (::fstat(fd, &status) != 0) {
    errno_ = errno;
    ::close(fd);
    error_ = Error::Unreadable;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    error_ = Error::NotRegular;
    return false;
  }
  // Regular files ignore O_NONBLOCK; cleared anyway so reads mean what they say.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  // This is the size at open; readAll sizes its buffer from it.
  size_ = static_cast<uint64_t>(status.st_size);
  return true;
}

void ReadOnlyFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string ReadOnlyFile::errorText() const {
  switch (error_) {
    case Error::None: return "no error";
    case Error::Missing: return "no such file";
    case Error::NotRegular: return "not a regular file";
    case Error::TooLarge: return "file too large";
    case Error::Unreadable:
    // The kept errno gives the message when there is one.
    case Error::ReadFailed: return errno_ != 0 ? std::strerror(errno_) : "cannot be read";
  }
  return "cannot be read";
}

int64_t ReadOnlyFile::readAt(uint64_t offset, void* buffer, size_t length) {
  auto* destination = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < length) {
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A total
    // below length means end of file came first.
    const ssize_t count = ::pread(fd_, destination + got, length - got, static_cast<off_t>(offset + got));
    if (count < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      error_ = Error::ReadFailed;
      return -1;
    }
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  return static_cast<int64_t>(got);
}

void ReadOnlyFile::adviseSequential() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool ReadOnlyFile::readAll(std::string& content, uint64_t maxSize) {
  content.clear();
  // Checked before the buffer is sized, so a file over maxSize costs no memory.
  if (size_ > maxSize) {
    error_ = Error::TooLarge;
    return false;
  }
  content.resize(static_cast<size_t>(size_));
  const int64_t got = readAt(0, content.data(), content.size());
  if (got < 0) {
    content.clear();
    return false;
  }
  // A file that shrank since the open is read as it is now.
  content.resize(static_cast<size_t>(got));
  return true;
}

bool ReadOnlyFile::readWholeFile(const std::filesystem::path& path, uint64_t maxSize,
                                 std::string& content, Error* error) {
  ReadOnlyFile file;
  const bool ok = file.open(path) && file.readAll(content, maxSize);
  // The error is written even on success, and is then Error::None.
  if (error != nullptr) *error = file.error();
  return ok;
}

}  // namespace Quillmoran::platform
