// The whole extraction of a 7z package, as the launcher runs it. Whatever the
// archive holds, the extraction ends, stays below its output folder and
// leaves nothing there but plain files and folders.

#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "base/ErrorContainer.h"
#include "system/ArchiveManager.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  std::string archive(reinterpret_cast<const char*>(data), size);
  fuzz::fixSevenZipChecksums(archive);
  const fs::path archivePath =
      fuzz::writeInput("package.7z", reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  const fs::path output = fs::current_path() / "out";
  fs::create_directory(output);

  try {
    ArchiveManager::extract(archivePath, output);
  } catch (const ErrorContainer&) {
  }

  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output)) {
    const fs::file_type type = entry.symlink_status().type();
    if (type != fs::file_type::regular && type != fs::file_type::directory)
      fuzz::fail("the extraction left something else than files and folders");
  }
  std::set<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::current_path()))
    beside.insert(entry.path().filename());
  if (beside != std::set<std::string>{"logs.log", "out", "package.7z"})
    fuzz::fail("the extraction wrote beside its output folder");
  fs::remove_all(output);
  return 0;
}
