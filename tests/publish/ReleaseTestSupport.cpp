/*
 * Builds game folders for release tests and replays a site's update chain on them. gameBytes,
 * withRegistry and writeGame make a folder whose games.xml names a version. readTree reads any
 * folder back into the same name-to-content map, so tests can compare two trees directly.
 * updateFromSite runs in rounds: it reads the installed version from games.xml, parses the site's
 * descriptor for that version, checks each listed package and hands it to applyPackage, which
 * extracts it into a scratch folder and carries out its manifest's remove, add and patch actions.
 * Each round rereads games.xml, so the next round follows whatever version the applied packages
 * left there.
 */
#include "ReleaseTestSupport.h"

#include <gtest/gtest.h>

#include <random>

#include "config/LocalGameConfig.h"
#include "config/PatchConfig.h"
#include "config/PatchManifest.h"
#include "system/ArchiveManager.h"
#include "system/Crc.h"
#include "system/DeltaPatch.h"

namespace Quillmoran::test {

// Each pass appends either 64 raw bytes or one text record, chosen by the generator's parity. A
// record is at most 36 bytes, so the loop overshoots by fewer than 64 bytes, which the reserve
// covers; the final resize cuts back to exactly size. std::mt19937's sequence is fixed by the
// standard, so a seed always gives the same bytes.
std::string gameBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(size + 64);
  while (bytes.size() < size) {
    if (random() % 2 == 0) {
      for (int i = 0; i < 64; ++i) bytes += static_cast<char>(random());
    } else {
      bytes += "record " + std::to_string(random() % 5000) + " of the harrowfell ledger\n";
    }
  }
  bytes.resize(size);
  return bytes;
}

void writeGame(const fs::path& folder, const GameContent& content, const std::string& version) {
  // readTree skips folders, so this folder appears in no GameContent map and exists only on disk.
  fs::create_directories(folder / "saves (empty)");
  for (const auto& [name, bytes] : withRegistry(content, version)) {
    // Names may hold '/', so each file's parent folders are created before it is written.
    fs::create_directories((folder / name).parent_path());
    writeFile(folder / name, bytes);
  }
}

GameContent withRegistry(GameContent content, const std::string& version) {
  // Replaces any games.xml already in content. The map is taken by value, so the caller's copy is
  // left unchanged.
  content["games.xml"] = "<?xml version=\"1.0\"?>\n<GamesConfigurations version=\"1\">\n  <harrowfell>\n"
                         "    <version>" + version + "</version>\n    <path>.</path>\n  </harrowfell>\n"
                         "</GamesConfigurations>\n";
  return content;
}

GameContent readTree(const fs::path& folder) {
  GameContent content;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // generic_string gives '/'-separated keys, matching the names passed to writeGame.
    if (entry.is_regular_file()) content[entry.path().lexically_relative(folder).generic_string()] = readFile(entry);
  }
  return content;
}

namespace {

// Starts from an empty package folder so that files left by an earlier package cannot pass for
// this one's. ASSERT_TRUE in a void function returns on failure, before any manifest entry is
// applied.
void applyPackage(const fs::path& archive, const fs::path& game, const fs::path& packageFolder) {
  fs::remove_all(packageFolder);
  fs::create_directories(packageFolder);
  ASSERT_TRUE(ArchiveManager::extract(archive.string(), packageFolder.string()));
  const PatchManifest manifest(packageFolder / "manifest.xml");
  for (const ManifestEntry& entry : manifest.getEntries()) {
    const fs::path target = game / entry.nameTo;
    if (entry.action == "remove") {
      fs::remove(target);
    } else if (entry.action == "add") {
      fs::create_directories(target.parent_path());
      // overwrite_existing lets an add replace a file that is already in the game.
      fs::copy_file(packageFolder / entry.nameFrom, target, fs::copy_options::overwrite_existing);
      EXPECT_TRUE(checkFileCrc(target, entry.crc)) << entry.nameTo;
    } else if (entry.action == "patch") {
      // The patch is decoded into a side file and renamed over the target only once its checksum
      // matches. A mismatch returns through ASSERT_TRUE and leaves the target as it was.
      const fs::path output = packageFolder / "tempFileDiff.patch";
      EXPECT_EQ(applyDeltaPatch(target, packageFolder / entry.nameFrom, output), 0) << entry.nameTo;
      ASSERT_TRUE(checkFileCrc(output, entry.crc)) << entry.nameTo;
      fs::rename(output, target);
    } else {
      ADD_FAILURE() << "unexpected action " << entry.action;
    }
  }
  fs::remove_all(packageFolder);
}

}  // namespace

// Capped at four rounds, so a chain that never reaches a descriptor naming the installed version
// fails the test instead of looping forever.
int updateFromSite(const fs::path& site, const fs::path& game, const fs::path& work) {
  int applied = 0;
  for (int round = 0; round < 4; ++round) {
    LocalGameConfig registry;
    EXPECT_TRUE(registry.load(game / "games.xml", "harrowfell")) << registry.getLastError();
    PatchConfig descriptor;
    const std::string descriptorName = "harrowfell_" + registry.getVersion() + ".xml";
    EXPECT_TRUE(descriptor.parse(readFile(site / descriptorName))) << descriptorName << ": " << descriptor.getLastError();
    // A descriptor that names the installed version ends the chain and must list no packages.
    if (descriptor.getGameVersion() == registry.getVersion()) {
      EXPECT_TRUE(descriptor.getFiles().empty());
      return applied;
    }
    EXPECT_FALSE(descriptor.getFiles().empty()) << descriptorName;
    for (const std::shared_ptr<PatchFile>& file : descriptor.getFiles()) {
      // Only the first path listed for each file is used.
      const PatchFilePath& source = *file->paths.front();
      // The site's files sit under the test's base address.
      const std::string base = "http://127.0.0.1:47800/updater/";
      EXPECT_TRUE(source.path.starts_with(base)) << source.path;
      // The URL is mapped to a file under site by dropping the base prefix; for example, base +
      // "pkg/a.7z" becomes site/pkg/a.7z.
      const fs::path archive = site / source.path.substr(base.size());
      EXPECT_TRUE(checkFileCrc(archive, parseHexCrc(source.crc))) << archive;
      // Each package gets a scratch folder named after the archive's stem, such as work/a for
      // a.7z.
      applyPackage(archive, game, work / archive.stem());
      ++applied;
    }
  }
  ADD_FAILURE() << "the site never brings " << game << " up to date";
  return applied;
}

}  // namespace Quillmoran::test
