/*
 * Tests publishing end to end: makeRelease and the quillmoran-tool command build a site of signed
 * descriptors and 7z packages from game folders, and installs are then updated from that site and
 * compared byte for byte. Game versions live in folder_/<version> and the site in folder_/site.
 * release drives makeRelease and collects its output lines. installedAfterUpdate copies a version
 * and runs the updater on the copy. descriptor parses a published descriptor.
 * expectSignedWithDigests checks signatures with minisign and package digests with b2sum. tool
 * runs the command-line tool from folder_.
 */
#include "publish/ReleaseBuilder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <random>

#include "ReleaseTestSupport.h"
#include "config/PatchConfig.h"
#include "config/PatchManifest.h"
#include "platform/FolderLock.h"
#include "publish/SiteXml.h"
#include "system/ArchiveManager.h"
#include "system/Crc.h"

namespace Quillmoran {
namespace {

using namespace test;

// The base address written into the descriptors; kKey signs them and kPublicKey verifies them.
const std::string kBaseUrl = "http://127.0.0.1:47800/updater/";
const std::string kKey = demoKeyFile().string();
const std::string kPublicKey = demoPublicKeyFile().string();

// A fixed seed gives the same bytes on every run. The cast keeps each draw's low 8 bits, and
// random bytes barely compress.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A few bytes changed here and there, as a game update does to a large file.
std::string scatteredEdits(std::string bytes, uint32_t seed) {
  std::mt19937 random(seed);
  // Twelve edits of 40 bytes each, at offsets below size - 100, so no edit runs past the end. The
  // input must be longer than 100 bytes, or the subtraction wraps.
  for (int i = 0; i < 12; ++i) bytes.replace(random() % (bytes.size() - 100), 40, randomBytes(40, random()));
  return bytes;
}

class ReleaseTest : public ::testing::Test {
 protected:
  std::vector<std::string> release(const std::string& version, const std::vector<std::string>& fromVersions,
                                   uint64_t maxPackageBytes = uint64_t(256) << 20) {
    publish::ReleaseOptions options;
    options.site = site_;
    options.game = folder_ / version;
    options.version = version;
    // Each old version is read from the folder of the same name.
    for (const std::string& from : fromVersions) options.from.push_back({folder_ / from, from});
    options.baseUrl = kBaseUrl;
    options.maxPackageBytes = maxPackageBytes;
    options.key = kKey;
    std::vector<std::string> lines;
    // Every line makeRelease reports goes into lines, which the tests match by prefix or exactly.
    publish::makeRelease(options, [&](const std::string& line) { lines.push_back(line); });
    return lines;
  }

  // A copy of the game of `version`, updated from the site.
  GameContent installedAfterUpdate(const std::string& version, int expectedPackages) {
    const fs::path install = folder_ / ("install-" + version);
    // Any install left by an earlier call in the same test is removed first, so files do not mix.
    fs::remove_all(install);
    fs::copy(folder_ / version, install, fs::copy_options::recursive);
    // updateFromSite returns how many packages it applied, and that count is checked against
    // expectedPackages.
    EXPECT_EQ(updateFromSite(site_, install, folder_ / "work"), expectedPackages) << version;
    return readTree(install);
  }

  std::unique_ptr<PatchConfig> descriptor(const std::string& version) {
    auto config = std::make_unique<PatchConfig>();
    EXPECT_TRUE(config->parse(readFile(site_ / ("harrowfell_" + version + ".xml")))) << config->getLastError();
    return config;
  }

  std::vector<std::string> packages() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(site_ / "packages")) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Each descriptor verifies with the real minisign and names itself in its
  // trusted comment; each package it names has the digest b2sum gives.
  void expectSignedWithDigests(const std::vector<std::string>& versions) {
    for (const std::string& version : versions) {
      const std::string name = "harrowfell_" + version + ".xml";
      SCOPED_TRACE(name);
      const ProcessResult checked =
          runProcess({"/usr/bin/minisign", "-V", "-p", kPublicKey, "-m", (site_ / name).string()});
      EXPECT_EQ(checked.exitCode, 0) << checked.err;
      EXPECT_NE(checked.out.find("Trusted comment: quillmoran-descriptor:" + name + "\n"), std::string::npos)
          << checked.out;
      for (const auto& file : descriptor(version)->getFiles()) {
        const PatchFilePath& path = *file->paths.front();
        // The package file name is whatever follows the last "/" of the first path's URL.
        const fs::path package = site_ / "packages" / path.path.substr(path.path.rfind('/') + 1);
        const ProcessResult sum = runProcess({"/usr/bin/b2sum", package.string()});
        ASSERT_EQ(sum.exitCode, 0) << sum.err;
        // b2sum prints the 128 hex digits of a BLAKE2b-512 digest before the file name.
        EXPECT_EQ(path.blake2b, sum.out.substr(0, 128)) << package;
      }
    }
  }

  ProcessResult tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {toolBinary().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingFolder = folder_.path();
    return runProcess(argv, options);
  }

  TempDir folder_;
  // site_ is initialized from folder_, which works only because folder_ is declared first.
  fs::path site_ = folder_ / "site";
};

// 1.0 -> 1.1 -> 1.2: every install in the field reaches the newest version
// in one step, byte for byte, through our own extractor, reader and decoder.
TEST_F(ReleaseTest, ChainOfReleasesKeepsEveryInstallOneStepFromCurrent) {
  GameContent v10 = {
      {"Harrowfell.exe", randomBytes(300000, 1)},
      {"data/levels/level 1.dat", gameBytes(40000, 2)},
      {"data/textures/atlas.bin", gameBytes(6 << 20, 3)},
      {"sons/musique d'été.ogg", randomBytes(50000, 4)},
      {"docs/lisez-moi.txt", "Bienvenue à Harrowfell.\n"},
      {"vide.txt", ""},
  };
  GameContent v11 = v10;
  // The executable ships whole in 1.1, while the level file and the atlas get patches.
  v11["Harrowfell.exe"] = randomBytes(300000, 11);  // rebuilt: a patch would not be smaller
  v11["data/levels/level 1.dat"] += "record of 1.1\n";
  v11["data/textures/atlas.bin"] = scatteredEdits(v10["data/textures/atlas.bin"], 12);
  v11["data/new folder/carte nord.dat"] = gameBytes(20000, 13);
  v11.erase("docs/lisez-moi.txt");
  GameContent v12 = v11;
  v12["data/textures/atlas.bin"] = scatteredEdits(v11["data/textures/atlas.bin"], 21);
  v12.erase("sons/musique d'été.ogg");
  writeGame(folder_ / "1.0", v10, "1.0");
  writeGame(folder_ / "1.1", v11, "1.1");
  writeGame(folder_ / "1.2", v12, "1.2");

  const std::vector<std::string> first = release("1.0", {});
  ASSERT_EQ(first.size(), 6u);
  EXPECT_TRUE(first[0].starts_with("wrote packages/harrowfell_1.0_full_")) << first[0];
  EXPECT_TRUE(first[2].starts_with("wrote harrowfell_1.0.xml.minisig ")) << first[2];
  EXPECT_TRUE(first[3].starts_with("wrote harrowfell_1.0.xml ")) << first[3];
  EXPECT_EQ(first[5], "summary: descriptors: 1.0 (current)");
  EXPECT_EQ(descriptor("1.0")->getLauncherVersion(), LAUNCHER_VERSION);
  // An install of 1.0 is already current, so no package is applied.
  installedAfterUpdate("1.0", 0);

  const std::vector<std::string> second = release("1.1", {"1.0"});
  EXPECT_TRUE(std::any_of(second.begin(), second.end(), [](const std::string& line) {
    // Among the counts, the 1 removed file is lisez-moi.txt and the 2 unchanged are the music file
    // and vide.txt.
    return line.starts_with("summary: from 1.0: 3 added, 2 patched, 1 removed, 2 unchanged, 1 part(s), ");
  }));
  // withRegistry adds the games.xml an install holds for the given version.
  EXPECT_EQ(installedAfterUpdate("1.0", 1), withRegistry(v11, "1.1"));

  const std::vector<std::string> third = release("1.2", {"1.1"});
  // After 1.2, the oldest version is served the full package, 1.1 a delta, and 1.2 is current.
  EXPECT_EQ(third.back(), "summary: descriptors: 1.0 (full), 1.1 (delta), 1.2 (current)");
  expectSignedWithDigests({"1.0", "1.1", "1.2"});
  // 1.0 takes the full package, which also removes what only 1.0 shipped.
  EXPECT_EQ(installedAfterUpdate("1.0", 1), withRegistry(v12, "1.2"));
  EXPECT_EQ(installedAfterUpdate("1.1", 1), withRegistry(v12, "1.2"));
  EXPECT_EQ(descriptor("1.0")->getFiles().front()->type, FILE_FULL);
  EXPECT_EQ(descriptor("1.1")->getFiles().front()->type, FILE_PATCH);
  EXPECT_EQ(descriptor("1.2")->getGameVersion(), "1.2");
  // The current version's descriptor lists no files.
  EXPECT_TRUE(descriptor("1.2")->getFiles().empty());
  // Packages no descriptor needs are gone.
  const std::vector<std::string> kept = packages();
  // Only the 1.1-to-1.2 delta and the 1.2 full package remain; sorting puts "1.1_to" before
  // "1.2_full".
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].starts_with("harrowfell_1.1_to_1.2_"));
  EXPECT_TRUE(kept[1].starts_with("harrowfell_1.2_full_"));
  EXPECT_FALSE(fs::exists(site_ / ".quillmoran-staging"));

  // The same release again gives the same site.
  const GameContent before = readTree(site_);
  release("1.2", {"1.1"});
  EXPECT_EQ(readTree(site_), before);
}

TEST_F(ReleaseTest, LargeReleasesAreSplitIntoPackagesAppliedInTurn) {
  writeGame(folder_ / "0.9", {{"old only.dat", "0.9\n"}, {"a.bin", "tiny"}}, "0.9");
  GameContent v10;
  for (int i = 0; i < 5; ++i) v10["part/" + std::to_string(i) + ".bin"] = randomBytes(400000, 30 + i);
  v10["huge.bin"] = randomBytes(1500000, 40);  // above the limit: a package of its own
  v10["a.bin"] = "tiny, changed";
  writeGame(folder_ / "1.0", v10, "1.0");
  release("0.9", {});

  // The limit is 1 << 20 = 1048576 bytes, which is smaller than the five 400000-byte parts
  // together.
  const uint64_t limit = 1 << 20;
  release("1.0", {}, limit);
  const std::vector<std::shared_ptr<PatchFile>> parts = descriptor("0.9")->getFiles();
  ASSERT_GE(parts.size(), 4u);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string url = parts[i]->paths.front()->path;
    const std::string name = url.substr(url.rfind('/') + 1);
    // The name carries the part's position, for example "_2of5_" for the second of five packages.
    EXPECT_NE(name.find("_" + std::to_string(i + 1) + "of" + std::to_string(parts.size()) + "_"), std::string::npos);
    const fs::path archive = site_ / "packages" / name;
    const fs::path out = folder_ / ("part" + std::to_string(i));
    fs::create_directories(out);
    ASSERT_TRUE(ArchiveManager::extract(archive.string(), out.string()));
    const std::deque<ManifestEntry> entries = PatchManifest(out / "manifest.xml").getEntries();
    // The package holding only huge.bin is the one allowed to exceed the limit.
    const bool alone = entries.size() == 1 && entries[0].nameTo == "huge.bin";
    if (!alone) {
      EXPECT_LE(fs::file_size(archive), limit) << name;
    }
    // Removals open the first package; the registry closes the last.
    EXPECT_EQ(entries.front().action == "remove", i == 0) << name;
    EXPECT_EQ(entries.back().nameTo == "games.xml", i + 1 == parts.size()) << name;
  }
  // One package is applied per part, in order, and the result is exactly version 1.0.
  EXPECT_EQ(installedAfterUpdate("0.9", static_cast<int>(parts.size())), withRegistry(v10, "1.0"));
}

TEST_F(ReleaseTest, LauncherIsPublishedSignedForItsVersion) {
  writeGame(folder_ / "1.0", {{"a", "a"}}, "1.0");
  writeGame(folder_ / "1.1", {{"a", "b"}}, "1.1");
  writeFile(folder_ / "quill launcher", "launcher 0.58\n");
  ProcessResult result = tool({"release", "site", "--game", "1.0", "--version", "1.0", "--base-url", kBaseUrl,
                               "--launcher", "quill launcher", "--launcher-version", "0.58", "--key", kKey});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The launcher goes in a folder named after its version and the CRC text of its content.
  const std::string folder = "launcher/0.58_" + publish::crcText(fileCrc(folder_ / "quill launcher"));
  // 14 is the launcher's size: "launcher 0.58\n" is 8 + 1 + 4 + 1 bytes.
  EXPECT_NE(result.out.find("wrote " + folder + "/quill launcher 14 "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("wrote " + folder + "/quill launcher.minisig "), std::string::npos);
  const ProcessResult checked = runProcess({"/usr/bin/minisign", "-V", "-p", kPublicKey, "-m",
                                            (site_ / folder / "quill launcher").string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("Trusted comment: quillmoran-version:0.58\n"), std::string::npos) << checked.out;
  EXPECT_EQ(descriptor("1.0")->getLauncherVersion(), "0.58");
  std::string text = readFile(site_ / "harrowfell_1.0.xml");
  // The blank in the file name is written as %20 in the address, and the other platforms'
  // attributes are empty.
  EXPECT_NE(text.find("path=\"" + kBaseUrl + "\" win=\"\" mac=\"\" nux=\"" + folder + "/quill%20launcher\""),
            std::string::npos) << text;

  // Without --launcher the current attributes stay, other platforms' too.
  text.replace(text.find("win=\"\""), 6, "win=\"w.exe\"");
  writeFile(site_ / "harrowfell_1.0.xml", text);
  result = tool(
      {"release", "site", "--game", "1.1", "--version", "1.1", "--from", "1.0", "--from-version", "1.0", "--key", kKey});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Both descriptors keep the launcher version, its address and the hand-set win value from the
  // earlier release.
  for (const char* version : {"1.0", "1.1"}) {
    const std::unique_ptr<PatchConfig> config = descriptor(version);
    EXPECT_EQ(config->getLauncherVersion(), "0.58");
    EXPECT_EQ(config->getLauncherUrl(), kBaseUrl + folder + "/quill%20launcher");
    EXPECT_NE(readFile(site_ / ("harrowfell_" + std::string(version) + ".xml")).find("win=\"w.exe\""),
              std::string::npos);
  }
}

// Each case must fail before touching the disk. Exit code 1 means a refused input and 2 means a
// usage error; nothing is printed to stdout, and neither site folder appears.
TEST_F(ReleaseTest, RefusesInputsItCannotPublishAndWritesNothing) {
  writeGame(folder_ / "1.0", {{"a", "a"}}, "1.0");
  writeGame(folder_ / "1.1", {{"a", "b"}}, "1.1");
  fs::create_directories(folder_ / "bare");
  writeFile(folder_ / "bare" / "a", "a");
  writeGame(folder_ / "linked", {{"a", "a"}}, "1.1");
  fs::create_symlink("../1.0/a", folder_ / "linked" / "outside");
  // games.xml of this folder names the version "../1.1".
  writeGame(folder_ / "unsafe", {{"a", "a"}}, "../1.1");
  // Names the extractor would put elsewhere, or that XML cannot carry.
  writeGame(folder_ / "backslash", {{"maps\\north.dat", "a"}}, "1.1");
  writeGame(folder_ / "latin1", {{"\xe9t\xe9.dat", "a"}}, "1.1");
  const std::vector<std::string> ok = {"--version", "1.1", "--base-url", kBaseUrl, "--key", kKey};
  // Appends the shared valid options after a case's own arguments.
  auto with = [&](std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {with({"release", "site", "--game", "bare"}, ok), 1, "error: bare/games.xml: Unable to load XML file\n"},
      {with({"release", "site", "--game", "1.0"}, ok), 1, "error: 1.0/games.xml says version 1.0, not 1.1\n"},
      {with({"release", "1.1/site", "--game", "1.1"}, ok), 1,
       "error: the site 1.1/site is inside the game folder 1.1\n"},
      {with({"release", "site", "--game", "linked"}, ok), 1, "error: a symbolic link leads outside the game folder: "},
      {with({"release", "site", "--game", "backslash"}, ok), 1, "error: a file name holds \"\\\" in backslash: "},
      {with({"release", "site", "--game", "latin1"}, ok), 1, "error: a file name is not valid UTF-8 in latin1: "},
      {with({"release", "site", "--game", "1.1", "--from", "1.0", "--from-version", "0.9"}, ok), 1,
       "error: 1.0/games.xml says version 1.0, not 0.9\n"},
      {{"release", "site", "--game", "unsafe", "--version", "../1.1", "--base-url", kBaseUrl, "--key", kKey}, 1,
       "error: version \"../1.1\" cannot name files and addresses"},
      {{"release", "site", "--game", "1.1", "--version", "1.1", "--key", kKey}, 1,
       "error: --base-url is needed for the first release of a site\n"},
      {{"release", "site", "--game", "1.1", "--version", "1.1", "--base-url", "127.0.0.1/updater/", "--key", kKey}, 1,
       "error: --base-url must be an http://, https:// or ftp:// address: 127.0.0.1/updater/\n"},
      {{"release", "site", "--game", "1.1", "--version", "1.1", "--base-url", kBaseUrl, "--key", kPublicKey}, 1,
       "error: malformed secret key"},
      // Every release signs its descriptors: no key, no release.
      {{"release", "site", "--game", "1.1", "--version", "1.1", "--base-url", kBaseUrl}, 2,
       "usage: quillmoran-tool release SITE --game DIR --version W --key KEYFILE "},
      {with({"release", "site", "--game", "1.1", "--launcher", "1.1/a"}, ok), 2,
       "usage: quillmoran-tool release"},
      {with({"release", "site", "--game", "1.1", "--from", "1.0"}, ok), 2, "usage: quillmoran-tool release"},
      {with({"release", "site", "--game", "1.1", "--max-package-mb", "0"}, ok), 2, "usage: quillmoran-tool release"},
      {{"release", "site", "--game", "1.1"}, 2, "usage: quillmoran-tool release"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = tool(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.err;
    // Only a prefix is compared, because several messages end with a path.
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(folder_ / "site")) << c.err;
    EXPECT_FALSE(fs::exists(folder_ / "1.1" / "site")) << c.err;
  }

  // One release at a time per site.
  fs::create_directories(folder_ / "site");
  // While the test holds the site's folder lock, the tool stops with exit code 1 and leaves the
  // site empty.
  const std::unique_ptr<platform::FolderLock> lock = platform::FolderLock::tryLock(folder_ / "site");
  ASSERT_TRUE(lock);
  const ProcessResult locked = tool(with({"release", "site", "--game", "1.1"}, ok));
  EXPECT_EQ(locked.exitCode, 1);
  EXPECT_EQ(locked.err, "error: another release is writing site\n");
  EXPECT_TRUE(fs::is_empty(folder_ / "site"));
}

// A release killed in the middle leaves the site it started from: every
// descriptor still points at complete packages. The next release finishes.
TEST_F(ReleaseTest, KilledReleaseLeavesThePreviousSiteValid) {
  // The 8 MiB files make 7-Zip run long enough for the kill to land mid-package.
  GameContent v10 = {{"big.bin", randomBytes(8 << 20, 50)}, {"small.txt", "1.0"}};
  GameContent v11 = v10;
  v11["big.bin"] = scatteredEdits(v10["big.bin"], 51);
  v11["more.bin"] = randomBytes(8 << 20, 52);
  writeGame(folder_ / "1.0", v10, "1.0");
  writeGame(folder_ / "1.1", v11, "1.1");
  release("1.0", {});
  const GameContent before = readTree(site_);

  const std::vector<std::string> arguments = {toolBinary().string(), "release", "site", "--game", "1.1",
                                              "--version", "1.1", "--from", "1.0", "--from-version", "1.0",
                                              "--key", kKey};
  ProcessOptions options;
  options.workingFolder = folder_.path();
  {
    ChildProcess child(arguments, options);
    // Killed while 7-Zip writes the full package.
    ASSERT_TRUE(waitFor([&] { return fs::exists(site_ / ".quillmoran-staging" / "harrowfell_1.1_full.7z"); },
                        std::chrono::seconds(120)));
    child.kill(SIGKILL);
    // has_value is true when the killed child was reaped within 30 seconds.
    ASSERT_TRUE(child.wait(std::chrono::seconds(30)).has_value());
  }
  GameContent after = readTree(site_);
  // Only the leftovers of the staging folder may differ; every other site file must be unchanged.
  std::erase_if(after, [](const auto& file) { return file.first.starts_with(".quillmoran-staging/"); });
  EXPECT_EQ(after, before);
  // The 1.0 descriptor still calls 1.0 current, so no package is applied.
  EXPECT_EQ(installedAfterUpdate("1.0", 0), withRegistry(v10, "1.0"));

  // The same command run again completes the release and clears the staging folder.
  const ProcessResult again = runProcess(arguments, options);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(installedAfterUpdate("1.0", 1), withRegistry(v11, "1.1"));
  EXPECT_FALSE(fs::exists(site_ / ".quillmoran-staging"));
}

}  // namespace
}  // namespace Quillmoran
