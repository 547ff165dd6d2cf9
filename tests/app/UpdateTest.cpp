// The launcher updating a game from a site made by the release command, and
// starting it; no display, no terminal.
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include "LauncherFixture.h"
#include "system/Crc.h"

namespace Quillmoran {
namespace {

using namespace test;

// The 1.0 game: a padded executable, a large binary for delta patches, a map that 1.1 drops, and a
// name with a blank and a non-ASCII letter that no version changes.
GameContent version10() {
  return {{"Harrowfell.exe", gameScript("1.0", 200000)},
          {"data/world.bin", gameBytes(600000, 1)},
          {"data/notes.txt", "notes of 1.0\n"},
          {"maps/old.map", gameBytes(50000, 2)},
          {"names with blanks/é.txt", "unchanged\n"}};
}

// Changes every kind of entry against 1.0: the executable and notes replaced, two small edits
// inside world.bin, one map removed and one added.
GameContent version11() {
  GameContent content = version10();
  content["Harrowfell.exe"] = gameScript("1.1", 200000);
  // Five bytes at offset 1000 and three at 400000 of 600000 change; the size stays, so a delta has
  // little to carry.
  content["data/world.bin"].replace(1000, 5, "1.1!!");
  content["data/world.bin"].replace(400000, 3, "new");
  content["data/notes.txt"] = "notes of 1.1\n";
  content.erase("maps/old.map");
  content["maps/new.map"] = gameBytes(30000, 3);
  return content;
}

GameContent version12() {
  GameContent content = version11();
  content["Harrowfell.exe"] = gameScript("1.2", 200000);
  content["data/world.bin"].replace(200000, 4, "v1.2");
  content["maps/deep/er/cave.map"] = gameBytes(20000, 4);
  content.erase("data/notes.txt");
  return content;
}

class UpdateTest : public LauncherFixture {
 protected:
  // The site holds 1.1 with a delta from 1.0; the game folder holds 1.0.
  void releaseElevenFromTen() {
    // The delta package is built between these two folders. The 1.0 descriptor then names it
    // first, so packagesFor("site", "1.0").front() is that package.
    makeGame(folder_ / "v1.0", version10(), "1.0");
    makeGame(folder_ / "v1.1", version11(), "1.1");
    release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"});
    installGame(version10(), "1.0");
  }
};

TEST_F(UpdateTest, NothingToUpdateStartsTheGameAtOnceAndSaysNothing) {
  makeGame(folder_ / "v1.0", version10(), "1.0");
  release("site", folder_ / "v1.0", "1.0");
  installGame(version10(), "1.0");

  // Empty input: nothing is read, since the game starts without a countdown when nothing changes.
  const ProcessResult run = runLauncher("");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(waitForGameStart());
  EXPECT_EQ(gameStarts(), std::vector<std::string>{"1.0"});
  const std::string log = gameLog();
  // The mutex must be freed before the game is launched and logged again after it. EXPECT_LT also
  // fails when freed is npos.
  const size_t freed = log.find("Free System Mutex");
  const size_t launched = log.find("Lancement du jeu : Harrowfell.exe");
  ASSERT_NE(launched, std::string::npos) << log;
  EXPECT_LT(freed, launched);
  EXPECT_NE(log.find("Free System Mutex", launched), std::string::npos);
  // The logged descriptor address is the one useSite put in QUILLMORAN_DESCRIPTOR_BASE_URL.
  EXPECT_NE(log.find("Adresse des descripteurs : " + siteUrl("site")), std::string::npos);
}

TEST_F(UpdateTest, AddPatchRemoveAndAPackageWithoutManifestThenTheCountdownAndTheGame) {
  releaseElevenFromTen();
  // A package without manifest, made by 7zz: its tree goes over the game.
  const fs::path extra = folder_ / "extra";
  fs::create_directories(extra / "bonus" / "level");
  writeFile(extra / "bonus" / "level" / "secret.map", gameBytes(10000, 9));
  writeFile(extra / "readme.txt", "bonus content\n");
  const fs::path archive = sitePath("site") / "extras" / "bonus.7z";
  fs::create_directories(archive.parent_path());
  // The archive holds two top-level entries, the bonus folder with its tree and readme.txt; both
  // are expected at the game's root.
  const ProcessResult packed =
      runProcess({"/usr/bin/7zz", "a", "-bd", archive.string(), (extra / "bonus").string(), (extra / "readme.txt").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
  // Appended to the 1.0 descriptor, the archive becomes a second package, downloaded and installed
  // after the delta.
  appendToDescriptor("site", "1.0", archive);

  // Standard input is closed: the countdown runs to its end.
  const ProcessResult run = runLauncher("");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");

  // The expected folder is the 1.1 content with withRegistry's registry for 1.1, plus the two
  // files the extra archive brought.
  GameContent expected = withRegistry(version11(), "1.1");
  expected["bonus/level/secret.map"] = gameBytes(10000, 9);
  expected["readme.txt"] = "bonus content\n";
  EXPECT_EQ(gameFiles(), expected);
  // The patched executable kept its mode: the new version started.
  ASSERT_TRUE(waitForGameStart());
  EXPECT_EQ(gameStarts(), std::vector<std::string>{"1.1"});

  const std::string package = packagesFor("site", "1.0").front().filename().string();
  const std::vector<std::string> lines = {
      "Updating game...", "Downloading " + package, "Downloading bonus.7z", "File downloaded",
      "Installing " + package, "Installing bonus.7z", "Update complete", "Play (5)", "Play (4)",
      "Play (3)", "Play (2)", "Play (1)"};
  // Each search starts after the previous match, so the order is checked as well as presence; the
  // countdown must show every number from 5 down to 1.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = run.out.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.out;
    at = found + line.size();
  }
  const std::string log = gameLog();
  // Each applied file passed its CRC check, and none failed.
  EXPECT_EQ(log.find("check CRC probleme"), std::string::npos);
  EXPECT_NE(log.find("check CRC OK"), std::string::npos);
  // Packages stay for a later run; their unpacked folders are gone.
  EXPECT_TRUE(fs::exists(game_ / "_quillmoran" / package));
  // The stem of "x.7z" is "x": the folder the package was unpacked into must be gone while the
  // archive stays.
  EXPECT_FALSE(fs::exists(game_ / "_quillmoran" / fs::path(package).stem()));
}

TEST_F(UpdateTest, AChainOfTwoUpdatesInOneRun) {
  // Site a brings 1.0 to 1.1, site b 1.1 to 1.2; the descriptors of both
  // versions are served from one folder.
  makeGame(folder_ / "v1.0", version10(), "1.0");
  makeGame(folder_ / "v1.1", version11(), "1.1");
  makeGame(folder_ / "v1.2", version12(), "1.2");
  const std::string fromTen = (folder_ / "v1.0").string();
  const std::string fromEleven = (folder_ / "v1.1").string();
  release("a", folder_ / "v1.1", "1.1", {"--from", fromTen, "--from-version", "1.0"});
  release("b", folder_ / "v1.2", "1.2", {"--from", fromEleven, "--from-version", "1.1"});
  fs::create_directories(sitePath("d"));
  // Descriptors and signatures are copied: 1.0 from a, 1.1 and 1.2 from b. Each signature names
  // its own file name, which the copy keeps, and the packages stay where the descriptors' URLs
  // point.
  for (const auto& [site, version] : {std::pair{"a", "1.0"}, {"b", "1.1"}, {"b", "1.2"}}) {
    for (const std::string suffix : {"", ".minisig"}) {
      const std::string name = "harrowfell_" + std::string(version) + ".xml" + suffix;
      fs::copy_file(sitePath(site) / name, sitePath("d") / name);
    }
  }
  // All three descriptors are now found in d, so one run follows 1.0 to 1.1 to 1.2.
  useSite("d");
  installGame(version10(), "1.0");

  const ProcessResult run = runLauncher();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // Files 1.2 removed are gone and files it added, such as maps/deep/er/cave.map, are there.
  EXPECT_EQ(gameFiles(), withRegistry(version12(), "1.2"));
  ASSERT_TRUE(waitForGameStart());
  EXPECT_EQ(gameStarts(), std::vector<std::string>{"1.2"});
  // One countdown, after the last update.
  EXPECT_EQ(run.out.find("Update complete"), run.out.rfind("Update complete")) << run.out;
}

TEST_F(UpdateTest, FailedInstallationsLeaveTheGameAsItWasAndExitWithTheirCode) {
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string notice;
    std::string changedFile;  // a file of the game the case changed itself
  };
  const std::vector<Case> cases = {
      {"a damaged package",
       [this] { damageFile(packagesFor("site", "1.0").front()); },
       "Harrowfell: One of the downloaded files is corrupted. The update has been aborted. [30500]\n", ""},
      {"a file the player changed, which its patch cannot rebuild",
       [this] { damageFile(game_ / "data" / "world.bin"); },
       "Harrowfell: One of the downloaded files is corrupted. The update has been aborted. [30500]\n",
       "data/world.bin"},
      {"a package that does not bring the version forward",
       [this] {
         // The descriptor of 1.0 announces 1.1, but its package leaves 1.0.
         const fs::path site = sitePath("site");
         // The patch entry is removed, and the only package left is an archive holding the game's
         // own registry, which still says 1.0. Installing it leaves the version where it was,
         // hence code 30501.
         const std::string text = readFile(site / "harrowfell_1.0.xml");
         const std::string emptied = std::regex_replace(
             text, std::regex("<file type=\"patch\">[\\s\\S]*?</file>\\n"), "");
         writeFile(site / "harrowfell_1.0.xml", emptied);
         signDescriptor("site", "1.0");
         const fs::path empty = folder_ / "empty";
         fs::create_directories(empty);
         writeFile(empty / "games.xml", readFile(game_ / "games.xml"));
         const fs::path archive = site / "same.7z";
         ASSERT_EQ(runProcess({"/usr/bin/7zz", "a", "-bd", archive.string(), (empty / "games.xml").string()}).exitCode, 0);
         appendToDescriptor("site", "1.0", archive);
       },
       "Harrowfell: One of the downloaded files is corrupted. The update has been aborted. [30501]\n", ""},
      {"a manifest naming the registry first, then a file that cannot be placed",
       [this] {
         // Another tool's order: the registry must still change last, so
         // the failed run leaves a game that says 1.0 and is updated again.
         const fs::path site = sitePath("site");
         writeFile(site / "harrowfell_1.0.xml",
                   std::regex_replace(readFile(site / "harrowfell_1.0.xml"),
                                      std::regex("<file type=\"patch\">[\\s\\S]*?</file>\\n"), ""));
         const fs::path content = folder_ / "registry-first";
         fs::create_directories(content);
         // The packaged registry says 1.1, and "blocker" is a plain file here while the game holds
         // a folder of that name, so it cannot be placed.
         writeGame(content, {{"blocker", "a file where the game has a folder\n"}}, "1.1");
         char registryCrc[9], blockerCrc[9];
         std::snprintf(registryCrc, sizeof registryCrc, "%08X", fileCrc(content / "games.xml"));
         std::snprintf(blockerCrc, sizeof blockerCrc, "%08X", fileCrc(content / "blocker"));
         // Both CRCs are formatted like appendToDescriptor's, so each entry's own check passes and
         // only the placing fails.
         writeFile(content / "manifest.xml",
                   std::string("<?xml version=\"1.0\"?>\n<modifications>\n") +
                       "<file action=\"add\" nameFrom=\"games.xml\" nameTo=\"games.xml\" crc=\"" + registryCrc +
                       "\"/>\n<file action=\"add\" nameFrom=\"blocker\" nameTo=\"blocker\" crc=\"" + blockerCrc +
                       "\"/>\n</modifications>\n");
         // A folder holding a file of the player's sits where the package wants a file.
         fs::create_directories(game_ / "blocker");
         writeFile(game_ / "blocker" / "kept.txt", "the player's\n");
         const fs::path archive = site / "registry-first.7z";
         ASSERT_EQ(runProcess({"/usr/bin/7zz", "a", "-bd", archive.string(), (content / "games.xml").string(),
                               (content / "blocker").string(), (content / "manifest.xml").string()})
                       .exitCode,
                   0);
         appendToDescriptor("site", "1.0", archive);
       },
       "Harrowfell: One of the downloaded files is corrupted. The update has been aborted. [30500]\n", ""},
  };
  // Each case starts from a new site and a newly installed 1.0, since earlier cases changed both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sitePath("site"));
    releaseElevenFromTen();
    c.spoil();
    // Taken after spoil, so a change the player made counts as part of the folder before the run.
    const GameContent before = gameFiles();

    const ProcessResult run = runLauncher();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.notice);
    EXPECT_EQ(run.out.find("Update complete"), std::string::npos);
    EXPECT_TRUE(gameStarts().empty());
    GameContent after = gameFiles();
    // Without a changed file the whole folder must be as before; otherwise only that file is
    // compared, since earlier files of the package may already be applied.
    if (c.changedFile.empty()) {
      EXPECT_EQ(after, before);
    } else {
      // Whatever came before it in the package is applied; the file the
      // patch could not rebuild is the player's still.
      EXPECT_EQ(after[c.changedFile], before.at(c.changedFile));
      EXPECT_NE(gameLog().find("check CRC probleme"), std::string::npos);
    }
  }
}

TEST_F(UpdateTest, ADescriptorWhoseSignatureFailsIsTreatedAsUnreadable) {
  const TempDir keys;
  const fs::path otherKey = makeOtherKey(keys.path());
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string reason;  // in the log line that names the failure
  };
  const std::vector<Case> cases = {
      // What every other case must end like.
      {"a signed descriptor that is no XML",
       [this] {
         writeFile(descriptorPath("site", "1.0"), "not a descriptor");
         signDescriptor("site", "1.0");
       },
       "Unable to parse XML data"},
      {"no signature", [this] { fs::remove(descriptorPath("site", "1.0").string() + ".minisig"); },
       "signature " + siteUrl("site") + "harrowfell_1.0.xml.minisig unavailable"},
      {"signed by another key", [&] { signDescriptor("site", "1.0", otherKey); },
       "signature: the signature was made with another key"},
      {"changed after signing",
       [this] {
         const fs::path descriptor = descriptorPath("site", "1.0");
         // Only the version attribute changes, so the XML still parses and only the signature can
         // catch it.
         writeFile(descriptor, std::regex_replace(readFile(descriptor), std::regex("version=\"[^\"]*\" path="),
                                                  "version=\"9.9\" path="));
       },
       "signature: signature verification failed"},
      {"the signed descriptor of another version in its place",
       [this] {
         // Both the 1.1 descriptor and its signature go in place of 1.0's; the signature itself is
         // valid, but its trusted comment names harrowfell_1.1.xml.
         for (const std::string suffix : {"", ".minisig"}) {
           fs::copy_file(descriptorPath("site", "1.1").string() + suffix,
                         descriptorPath("site", "1.0").string() + suffix, fs::copy_options::overwrite_existing);
         }
       },
       "signed as \"quillmoran-descriptor:harrowfell_1.1.xml\", not \"quillmoran-descriptor:harrowfell_1.0.xml\""},
  };
  // The first case's run is the reference: every later case must print exactly the same, so a bad
  // signature looks to the player like an unreadable descriptor.
  std::optional<ProcessResult> unreadable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sitePath("site"));
    releaseElevenFromTen();
    c.spoil();
    const GameContent before = gameFiles();

    const ProcessResult run = runLauncher();
    if (!unreadable) unreadable = run;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, unreadable->out);
    EXPECT_EQ(run.err, unreadable->err);
    EXPECT_EQ(gameFiles(), before);
    EXPECT_TRUE(gameStarts().empty());
    const std::string log = gameLog();
    EXPECT_NE(log.find("Erreur à la lecture du fichier de config online : " + c.reason), std::string::npos)
        << log.substr(log.find("Erreur"), 400);
  }
  // No case requested a package: the run stops before any download.
  for (const std::string& request : server_.requests()) EXPECT_EQ(request.find(".7z"), std::string::npos) << request;
}

TEST_F(UpdateTest, APackageThatIsNotTheOneTheSignedDescriptorNamesIsNeverInstalled) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& package)> spoil;
  };
  const std::vector<Case> cases = {
      {"other bytes with the same CRC-32 on the server",
       [this](const fs::path& package) {
         // A package of the attacker's own, made to pass the checksum.
         const fs::path evil = folder_ / "evil";
         makeGame(evil, {{"Harrowfell.exe", gameScript("evil")}}, "1.1");
         const fs::path archive = folder_ / "evil.7z";
         fs::remove(archive);
         ASSERT_EQ(runProcess({"/usr/bin/7zz", "a", "-bd", archive.string(), (evil / "Harrowfell.exe").string(),
                               (evil / "games.xml").string()}).exitCode, 0);
         // replaceKeepingCrc appends four bytes that give the new file the old CRC-32; the
         // assertion confirms it, so only the digest can tell the two apart.
         const uint32_t crc = fileCrc(package);
         replaceKeepingCrc(package, archive);
         ASSERT_EQ(fileCrc(package), crc);
       }},
      {"a signed descriptor that gives no digest",
       [this](const fs::path&) {
         const fs::path descriptor = descriptorPath("site", "1.0");
         // Every digest attribute goes and the descriptor is signed again: the signature is valid,
         // yet each package must still be refused.
         writeFile(descriptor, std::regex_replace(readFile(descriptor), std::regex(" blake2b=\"[0-9a-f]*\""), ""));
         signDescriptor("site", "1.0");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sitePath("site"));
    releaseElevenFromTen();
    const fs::path package = packagesFor("site", "1.0").front();
    c.spoil(package);
    const GameContent before = gameFiles();

    const ProcessResult run = runLauncher();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Harrowfell: One of the downloaded files is corrupted. The update has been aborted. [30500]\n");
    EXPECT_EQ(gameFiles(), before);
    EXPECT_TRUE(gameStarts().empty());
    // The refusal comes before any "Installing" line, so nothing of the package touched the game.
    EXPECT_EQ(run.out.find("Installing"), std::string::npos) << run.out;
    // Downloaded, refused and deleted: a later run fetches it afresh.
    EXPECT_NE(gameLog().find("Fichier refuse : "), std::string::npos);
    // The refused download is deleted from the work folder, so the next run will not resume from
    // it.
    EXPECT_FALSE(fs::exists(game_ / "_quillmoran" / package.filename()));
  }
}

TEST_F(UpdateTest, NamesThatTurnFromFileToFolderAndBack) {
  // "config" is a file in 1.0 and a folder in 1.1; "cfg" turns the other way.
  GameContent ten = version10();
  ten["config"] = "a file in 1.0\n";
  ten["cfg/a.ini"] = "a folder in 1.0\n";
  GameContent eleven = version11();
  eleven["config/a.ini"] = "a folder in 1.1\n";
  eleven["cfg"] = "a file in 1.1\n";
  // 1.2 differs from 1.1 only in its executable.
  GameContent twelve = eleven;
  twelve["Harrowfell.exe"] = gameScript("1.2", 200000);
  makeGame(folder_ / "v1.0", ten, "1.0");
  makeGame(folder_ / "v1.1", eleven, "1.1");
  makeGame(folder_ / "v1.2", twelve, "1.2");

  // The delta from 1.0 removes each name before it comes back as the other kind.
  release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"});
  installGame(ten, "1.0");
  ProcessResult run = runLauncher("\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(gameFiles(), withRegistry(eleven, "1.1"));

  // The full package of 1.2 removes every file a known version had: "config"
  // and "cfg/a.ini" as files, which a 1.1 install holds as a folder and a file.
  release("site", folder_ / "v1.2", "1.2");
  run = runLauncher("\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(gameFiles(), withRegistry(twelve, "1.2"));
}

TEST_F(UpdateTest, KilledAtAnyMomentOfAnInstallationTheNextRunFinishesIt) {
  // Many files, so that the installation lasts long enough to be cut.
  GameContent ten = version10();
  GameContent eleven = version11();
  // Each of the 24 files is edited at 20000 in 1.1. Every third one brings a new file and every
  // fourth is removed; for example, i = 0 and i = 12 do both.
  for (int i = 0; i < 24; ++i) {
    const std::string name = "pack/file" + std::to_string(i) + ".bin";
    ten[name] = gameBytes(40000, 100 + i);
    eleven[name] = ten[name];
    eleven[name].replace(20000, 6, "edited");
    if (i % 3 == 0) eleven["pack/new" + std::to_string(i) + ".bin"] = gameBytes(30000, 300 + i);
    if (i % 4 == 0) eleven.erase(name);
  }
  makeGame(folder_ / "v1.0", ten, "1.0");
  makeGame(folder_ / "v1.1", eleven, "1.1");
  release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"});
  installGame(ten, "1.0");

  // Cut after the n-th applied entry of successive runs: each run starts the
  // installation again from a game folder left as the last one was cut.
  for (const int applied : {1, 5, 12, 20}) {
    SCOPED_TRACE("killed after " + std::to_string(applied) + " checked entries");
    // logs.log grows across runs. Starting at its size before this run counts only this run's
    // checks.
    const size_t logStart = fs::exists(game_ / "logs.log") ? fs::file_size(game_ / "logs.log") : 0;
    ChildProcess run({launcher_.string()}, launcherOptions());
    auto checks = [&] {
      const std::string log = gameLog().substr(logStart);
      size_t count = 0;
      for (size_t at = log.find("check CRC OK"); at != std::string::npos; at = log.find("check CRC OK", at + 1)) {
        ++count;
      }
      return count;
    };
    // The wait ends when enough entries are checked or when the launcher ended on its own; a run
    // that ended by itself is not killed and still counts as reached.
    const bool reached = waitFor([&] { return checks() >= static_cast<size_t>(applied) || run.poll().has_value(); },
                                 std::chrono::seconds(60));
    // SIGKILL cannot be caught, so the launcher gets no chance to tidy up, as when power fails
    // mid-installation.
    if (!run.poll()) run.kill(SIGKILL);
    ASSERT_TRUE(reached);
    // Reaping the killed child before the next run, so two launchers never work on the folder at
    // once.
    ASSERT_TRUE(run.wait(std::chrono::seconds(10)).has_value());
  }
  const ProcessResult last = runLauncher();
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  EXPECT_EQ(gameFiles(), withRegistry(eleven, "1.1"));
  ASSERT_TRUE(waitForGameStart());
  // back(): a run in the loop may have finished and started the game already, so only the last
  // start is checked.
  EXPECT_EQ(gameStarts().back(), "1.1");
}

TEST_F(UpdateTest, CtrlCWhileTheDescriptorArrivesStartsNothing) {
  makeGame(folder_ / "v1.0", version10(), "1.0");
  release("site", folder_ / "v1.0", "1.0");
  installGame(version10(), "1.0");
  // The descriptor trickles in: the interrupt comes while it is fetched.
  ProcessOptions options = launcherOptions();
  // A "/trickle/" address makes the server send the descriptor slowly; the request log shows when
  // the fetch has begun.
  options.env["QUILLMORAN_DESCRIPTOR_BASE_URL"] = server_.url("/trickle/200/site/");
  ChildProcess run({launcher_.string()}, options);
  ASSERT_TRUE(waitFor([&] {
    for (const std::string& request : server_.requests()) {
      if (request.find("harrowfell_1.0.xml") != std::string::npos) return true;
    }
    return false;
  }));
  run.kill(SIGINT);
  const std::optional<int> code = run.wait(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  // 130 is 128 plus SIGINT's number 2, the usual status of a run ended by Ctrl-C.
  EXPECT_EQ(*code, 130);
  // The game would have started at once had the interrupt not come.
  EXPECT_FALSE(waitFor([&] { return !gameStarts().empty(); }, std::chrono::seconds(3)));
}

TEST_F(UpdateTest, CtrlCEndsTheRunKeepingTheDownloadForTheNextOne) {
  // Downloads reach the disk in whole 64 KiB units: the package must be
  // several units long for the run to be stopped with part of it written.
  GameContent eleven = version11();
  // 600000 more bytes in 1.1 make the delta package span several 64 KiB units.
  eleven["data/large.bin"] = gameBytes(600000, 7);
  makeGame(folder_ / "v1.0", version10(), "1.0");
  makeGame(folder_ / "v1.1", eleven, "1.1");
  // Packages served slowly, the descriptors at full speed.
  release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"},
          server_.url("/slow/64000/site/"));
  installGame(version10(), "1.0");
  const GameContent before = gameFiles();
  // Downloads are kept in _quillmoran under the package's own file name.
  const fs::path package = game_ / "_quillmoran" / packagesFor("site", "1.0").front().filename();

  ProcessOptions options = launcherOptions();
  ChildProcess run({launcher_.string()}, options);
  // Waits for the first bytes on disk, then interrupts while the rest is still arriving.
  ASSERT_TRUE(waitFor([&] { return fs::exists(package) && fs::file_size(package) > 0; }));
  run.kill(SIGINT);
  const std::optional<int> code = run.wait(std::chrono::seconds(30));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 130);
  // The interrupted run changed no game file and started nothing.
  EXPECT_EQ(gameFiles(), before);
  EXPECT_TRUE(gameStarts().empty());
  const uintmax_t kept = fs::file_size(package);
  EXPECT_GT(kept, 0u);

  // The next run resumes where the first one stopped.
  const ProcessResult second = runLauncher();
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(gameFiles(), withRegistry(eleven, "1.1"));
  bool resumed = false;
  // A request for the package that carries "range=bytes=" shows the second run asked only for the
  // rest instead of starting over.
  for (const std::string& request : server_.requests()) {
    if (request.find(package.filename().string()) != std::string::npos &&
        request.find("range=bytes=") != std::string::npos) {
      resumed = true;
    }
  }
  EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace Quillmoran
