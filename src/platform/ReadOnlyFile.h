#pragma once

// Reading files that arrive from outside (packages, patches, descriptors, the
// options file): opening never blocks, only regular files are accepted, and
// the descriptor is closed on every path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Quillmoran::platform {

class ReadOnlyFile {
 public:
  enum class Error {
    None,
    Missing,      // nothing at the path
    NotRegular,   // a folder, FIFO, device or socket (or a link, when links are refused)
    Unreadable,   // exists but cannot be opened or examined
    TooLarge,     // readAll: larger than the caller's cap
    ReadFailed,   // a read failed after the open
  };

  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `path` for reading. A FIFO or device in the file's place is refused
  // at once instead of blocking. With followLinks false, a symbolic link as
  // the last element is refused too. False with error() set on failure.
  bool open(const std::filesystem::path& path, bool followLinks = true);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  Error error() const { return error_; }
  int errorNumber() const { return errno_; }  // the system's errno of the failure, 0 if none
  std::string errorText() const;

  // Size when opened.
  uint64_t size() const { return size_; }

  // Reads up to `length` bytes at `offset`, retrying short reads; fewer bytes
  // only at the end of the file. -1 on a read error (error() is ReadFailed).
  int64_t readAt(uint64_t offset, void* buffer, size_t length);

  // Tells the system the file will be read front to back (more read-ahead).
  void adviseSequential();

  // The whole file, when it is at most maxSize bytes (TooLarge otherwise).
  bool readAll(std::string& content, uint64_t maxSize);

  // For libraries that read through a descriptor; stays owned by this object.
  int descriptor() const { return fd_; }

  // Opens and reads in one step.
  static bool readWholeFile(const std::filesystem::path& path, uint64_t maxSize,
                            std::string& content, Error* error = nullptr);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  Error error_ = Error::None;
  int errno_ = 0;
};

}  // namespace Quillmoran::platform
