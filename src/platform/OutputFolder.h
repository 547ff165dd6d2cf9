#pragma once

// A folder that files are written below, and nowhere else: every element of
// a name is opened relative to its parent without following symbolic links,
// so no name reaches outside the folder, even through a link that was there
// before.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutputFile.h"

namespace Quillmoran::platform {

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // False when `path` is not a folder that can be opened.
  bool open(const std::filesystem::path& path);

  // Creates the parent folders of the file named by `elements` (existing ones
  // are fine; none may be "..", "." or empty) and the file itself. Whatever
  // had the file's name before (a file, a link to a file elsewhere, a hard
  // link, a FIFO) is replaced, never written through; a folder of that name
  // stays and the creation fails. Executable files get the execute bits the
  // umask allows. Not open on failure.
  OutputFile createFile(const std::vector<std::string_view>& elements, bool executable);

  // Removes the file that the last createFile made.
  void removeLastFile();

 private:
  bool openParent(const std::vector<std::string_view>& elements);
  void closeParent();

  int rootFd_ = -1;
  // Entries of one folder usually follow each other: its descriptor is kept.
  int parentFd_ = -1;
  std::string parentPath_;
  std::string leaf_;
};

}  // namespace Quillmoran::platform
