/*
 * Builds manifest entries paired with the file each one carries, puts them in installer order, and
 * splits an ordered list into packages under a byte limit. A full plan adds every present file and
 * removes every known name that is absent.
 */
#include "publish/PackagePlan.h"

#include <algorithm>

namespace Quillmoran::publish {

std::string packagedFileName(const std::string& gameName) { return "files/" + gameName; }

std::string packagedPatchName(const std::string& gameName) { return "patches/" + gameName + ".vcdiff"; }

PlannedEntry addEntry(const GameFile& file) {
  return {{"add", packagedFileName(file.name), file.name, file.crc}, file.path, file.size};
}

PlannedEntry patchEntry(const GameFile& file, const std::filesystem::path& patch, uint64_t patchSize) {
  return {{"patch", packagedPatchName(file.name), file.name, file.crc}, patch, patchSize};
}

// A removal names the game file on both sides, carries no file and counts zero bytes.
PlannedEntry removeEntry(const std::string& name) { return {{"remove", name, name, 0}, {}, 0}; }

void orderEntries(std::vector<PlannedEntry>& entries) {
  auto rank = [](const PlannedEntry& planned) {
    // Removals rank 0, the registry 2, and everything else 1; within a rank, entries are ordered
    // by target name.
    return planned.entry.action == "remove" ? 0 : planned.entry.nameTo == kRegistryName ? 2 : 1;
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const PlannedEntry& a, const PlannedEntry& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.entry.nameTo < b.entry.nameTo;
  });
}

std::vector<PlannedEntry> fullPackagePlan(const std::vector<GameFile>& files, const std::set<std::string>& knownNames) {
  std::vector<PlannedEntry> entries;
  std::set<std::string> present;
  for (const GameFile& file : files) {
    entries.push_back(addEntry(file));
    present.insert(file.name);
  }
  for (const std::string& name : knownNames) {
    if (!present.contains(name)) entries.push_back(removeEntry(name));
  }
  orderEntries(entries);
  return entries;
}

std::vector<std::vector<PlannedEntry>> splitPackages(const std::vector<PlannedEntry>& entries, uint64_t maxBytes) {
  std::vector<std::vector<PlannedEntry>> packages(1);
  uint64_t filled = 0;
  for (const PlannedEntry& entry : entries) {
    // A new package starts only when the current one is non-empty and a non-empty entry would pass
    // maxBytes. With a limit of 100 and sizes 60, 50, 0, 200, the packages are [60], [50, 0],
    // [200].
    if (!packages.back().empty() && filled + entry.size > maxBytes && entry.size > 0) {
      packages.emplace_back();
      filled = 0;
    }
    packages.back().push_back(entry);
    filled += entry.size;
  }
  return packages;
}

}  // namespace Quillmoran::publish
