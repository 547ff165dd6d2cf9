#pragma once

// A file being written: the rebuilt file of a patch, an entry of a package.
// The descriptor is closed on every path; close() says whether everything
// written reached the file.

#include <cstddef>
#include <filesystem>

namespace Quillmoran::platform {

class OutputFile {
 public:
  OutputFile() = default;
  explicit OutputFile(int descriptor) : fd_(descriptor) {}
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`, or truncates what is there.
  static OutputFile create(const std::filesystem::path& path);

  bool isOpen() const { return fd_ >= 0; }

  // Writes all of `data` in writes of at most 16 MiB; false when the file
  // took fewer bytes (a full disk, a file-size limit).
  bool write(const void* data, size_t size);

  // False when closing reported an error (delayed write failures show here).
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace Quillmoran::platform
