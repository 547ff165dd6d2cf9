#pragma once

#include <string>

namespace Quillmoran {

// Unpacks the update packages (7z archives).
class ArchiveManager {
 public:
  // Extracts every file of the archive below `outputFolder`, which must exist.
  // Returns true when every entry was extracted; every failure raises an
  // ErrorContainer of category 1 instead (it never returns false):
  //   (1, 1, 0) the archive does not exist,
  //   (1, 2, 0) the output folder does not exist,
  //   (1, 3, 0) the output path is not a folder,
  //   (1, 4, status) the extraction ended with that nonzero status.
  // Runs synchronously.
  static bool extract(const std::string& archivePath, const std::string& outputFolder);
};

}  // namespace Quillmoran
