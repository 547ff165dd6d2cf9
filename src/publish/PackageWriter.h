#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Quillmoran::publish {

// What goes into one package besides its manifest: each file's name inside
// the package and where its bytes are.
using PackageFiles = std::vector<std::pair<std::string, std::filesystem::path>>;

// Writes a 7z package (LZMA2, level 5) holding "manifest.xml" with
// `manifest` and the files. The files are laid out in `stageFolder` (which
// must not exist) as links to their sources and packed by 7-Zip's own
// archiver, which uses every core; entries carry no times, so the same
// content gives the same package. Throws PublishError.
void writePackage(const std::string& manifest, const PackageFiles& files, const std::filesystem::path& stageFolder,
                  const std::filesystem::path& archive);

}  // namespace Quillmoran::publish
