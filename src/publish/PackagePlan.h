#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/PatchManifest.h"
#include "publish/GameTree.h"

namespace Quillmoran::publish {

// The games registry: the last file a package writes, so that an install cut
// short still reads as the old version and takes the package again.
inline constexpr const char* kRegistryName = "games.xml";

// One manifest entry and the file the package carries for it (none for
// "remove"): a game file for "add", a patch for "patch".
struct PlannedEntry {
  ManifestEntry entry;
  std::filesystem::path source;
  uint64_t size = 0;
};

// Names inside a package: game files and patches in folders of their own, so
// that none can be mistaken for the package's "manifest.xml" or the
// installer's temporary file.
std::string packagedFileName(const std::string& gameName);
std::string packagedPatchName(const std::string& gameName);

PlannedEntry addEntry(const GameFile& file);
PlannedEntry patchEntry(const GameFile& file, const std::filesystem::path& patch, uint64_t patchSize);
PlannedEntry removeEntry(const std::string& name);

// Puts entries in the order an installer applies them: removals first (a
// file may give way to a folder of the same name), then the rest by name,
// the games registry last.
void orderEntries(std::vector<PlannedEntry>& entries);

// The full package of a version: every one of its files, after removing
// every name that a known older version shipped and this one lacks.
std::vector<PlannedEntry> fullPackagePlan(const std::vector<GameFile>& files,
                                          const std::set<std::string>& knownNames);

// Cuts ordered entries into packages whose carried files add up to at most
// `maxBytes` (a file larger than that travels alone), keeping the order, so
// the packages can be applied one after the other.
std::vector<std::vector<PlannedEntry>> splitPackages(const std::vector<PlannedEntry>& entries, uint64_t maxBytes);

}  // namespace Quillmoran::publish
