#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

namespace Quillmoran {

// One instruction of a package: copy ("add"), rebuild from a delta patch
// ("patch") or delete ("remove") one game file. Other actions are kept and
// carry no names.
struct ManifestEntry {
  std::string action;
  std::string nameFrom;  // in the package: the file to copy or the patch; the file to delete for "remove"
  std::string nameTo;    // in the game folder
  uint32_t crc = 0;      // of the game file after "add" or "patch"
};

// A package's "manifest.xml", read and checked whole: construction either
// yields every entry or throws ErrorContainer (category 5), so a package is
// never half applied from a half-read manifest.
class PatchManifest {
 public:
  explicit PatchManifest(const std::filesystem::path& filePath);

  std::deque<ManifestEntry> getEntries() const { return entries_; }

 private:
  std::deque<ManifestEntry> entries_;
};

}  // namespace Quillmoran
