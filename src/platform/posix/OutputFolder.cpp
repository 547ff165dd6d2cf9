/*
 * Keeps a descriptor of the root folder and a cached one of the last parent folder reached, and
 * creates every file with openat relative to that parent. openParent walks the elements from the
 * root, creating each folder and opening it without following links; createFile then replaces the
 * leaf. removeLastFile relies on the parent descriptor and leaf name that createFile left behind.
 */
#include "platform/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmoran::platform {

OutputFolder::~OutputFolder() {
  closeParent();
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool OutputFolder::open(const std::filesystem::path& path) {
  closeParent();
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return rootFd_ >= 0;
}

OutputFile OutputFolder::createFile(const std::vector<std::string_view>& elements, bool executable) {
  if (rootFd_ < 0 || elements.empty() || !openParent(elements)) return OutputFile();
  leaf_.assign(elements.back());
  // A new file rather than a truncated one, so that nothing that had the
  // name is written through.
  ::unlinkat(parentFd_, leaf_.c_str(), 0);
  // O_EXCL: if the unlink failed, as it does for a folder, the create fails instead of opening
  // what is there. Mode 0777 or 0666 is reduced by the umask.
  return OutputFile(::openat(parentFd_, leaf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                             executable ? 0777 : 0666));
}

void OutputFolder::removeLastFile() {
  if (parentFd_ >= 0) ::unlinkat(parentFd_, leaf_.c_str(), 0);
}

bool OutputFolder::openParent(const std::vector<std::string_view>& elements) {
  std::string parent;
  // For elements {a, b, f} the parent key is "a/b/". For a single element it is empty, and the
  // root itself is the parent.
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    parent.append(elements[i]);
    parent.push_back('/');
  }
  // When the parent matches the last call's, its descriptor is reused without walking again.
  if (parentFd_ >= 0 && parent == parentPath_) return true;
  closeParent();
  int fd = rootFd_;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    const std::string element(elements[i]);
    ::mkdirat(fd, element.c_str(), 0777);  // failures surface at the open below
    const int next = ::openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Each intermediate descriptor is closed once the next one is open; the root's never is.
    if (fd != rootFd_) ::close(fd);
    if (next < 0) return false;
    fd = next;
  }
  // A parent that is the root gets its own copy, so closeParent can close it without losing
  // rootFd_.
  parentFd_ = fd == rootFd_ ? ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0) : fd;
  parentPath_ = std::move(parent);
  return parentFd_ >= 0;
}

void OutputFolder::closeParent() {
  if (parentFd_ >= 0) ::close(parentFd_);
  parentFd_ = -1;
  parentPath_.clear();
}

}  // namespace Quillmoran::platform
