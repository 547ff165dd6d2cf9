/*
 * Locks a folder with flock on a descriptor of the folder itself. The lock lasts while that
 * descriptor is open, so the object's destructor or the process's death frees it.
 */
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Quillmoran::platform {

namespace {

class FlockFolderLock : public FolderLock {
 public:
  explicit FlockFolderLock(int fd) : fd_(fd) {}
  ~FlockFolderLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FolderLock> FolderLock::tryLock(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // LOCK_NB: a lock held elsewhere fails at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FlockFolderLock>(fd);
}

void syncToDisk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // errno is captured before close can change it.
    const std::error_code error(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    throw std::filesystem::filesystem_error("cannot write to disk", path, error);
  }
  ::close(fd);
}

}  // namespace Quillmoran::platform
