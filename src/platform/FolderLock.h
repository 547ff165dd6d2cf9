#pragma once

#include <filesystem>
#include <memory>

namespace Quillmoran::platform {

// An exclusive lock on a folder, held while the object lives and freed by
// the system when the holder dies, whatever the way. Nothing is written into
// the folder for it.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
  // Null when another process holds it or the folder cannot be opened.
  static std::unique_ptr<FolderLock> tryLock(const std::filesystem::path& folder);
};

// Makes a file's content, or a folder's list of names, durable before the
// caller goes on: what is renamed into place after it survives a power cut.
// Throws std::filesystem::filesystem_error.
void syncToDisk(const std::filesystem::path& path);

}  // namespace Quillmoran::platform
