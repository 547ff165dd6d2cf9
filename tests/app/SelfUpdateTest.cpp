// A new launcher on the site: run only when signed by the built-in key.
#include "LauncherFixture.h"

namespace Quillmoran {
namespace {

using namespace test;

class SelfUpdateTest : public LauncherFixture {
 protected:
  void SetUp() override {
    LauncherFixture::SetUp();
    // The new launcher only records how it was started.
    newLauncher_ = folder_ / "quillmoran-0.58";
    // The script writes each argument it receives on its own line to the marker path with
    // ".launcher" added; launcherArguments() reads them back.
    writeFile(newLauncher_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HARROWFELL_MARKER.launcher\"\n");
    makeGame(folder_ / "v1.0", {{"Harrowfell.exe", gameScript("1.0")}}, "1.0");
    // The new launcher goes into the site with the game, under the site's launcher folder.
    release("site", folder_ / "v1.0", "1.0",
            {"--launcher", newLauncher_.string(), "--launcher-version", "0.58"});
    installGame({{"Harrowfell.exe", gameScript("1.0")}}, "1.0");
    // The served copy's place under launcher/ is found by searching for its file name. If no file
    // matches, SetUp stops the test.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sitePath("site") / "launcher")) {
      if (entry.path().filename() == newLauncher_.filename()) served_ = entry.path();
    }
    ASSERT_FALSE(served_.empty());
  }

  // Signs the served launcher with the real minisign.
  void signWith(const fs::path& key, const std::string& trustedComment) {
    // -x writes the signature to signature(), the served file's name with ".minisig" added, where
    // the launcher looks for it.
    const ProcessResult signing =
        runProcess({"/usr/bin/minisign", "-S", "-s", key.string(), "-m", served_.string(), "-x", signature().string(),
                    "-t", trustedComment});
    ASSERT_EQ(signing.exitCode, 0) << signing.out << signing.err;
  }
  fs::path signature() const { return served_.string() + ".minisig"; }
  std::vector<std::string> launcherArguments() const { return readLines(marker_.string() + ".launcher"); }

  fs::path newLauncher_;
  fs::path served_;
};

TEST_F(SelfUpdateTest, ALauncherSignedByTheBuiltInKeyIsStartedToReplaceTheOldOne) {
  // The trusted comment must name the version the release announced, 0.58.
  signWith(demoKeyFile(), "quillmoran-version:0.58");
  const ProcessResult run = runLauncher();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Updating application...\nDownloading new version...\nRestarting application...\n");
  EXPECT_EQ(run.err,
            "Harrowfell: Harrowfell needs to restart. Click OK and wait a few minutes. The Restart process is "
            "automatic.\n");
  ASSERT_TRUE(waitFor([&] { return !launcherArguments().empty(); }));
  // The new launcher is started with the old launcher's path after two dashes, and nothing else.
  EXPECT_EQ(launcherArguments(), std::vector<std::string>{"--" + launcher_.string()});
  // The download lands as _qlm.exe beside the old launcher; its signature file is not kept there.
  EXPECT_EQ(readFile(game_ / "_qlm.exe"), readFile(newLauncher_));
  EXPECT_FALSE(fs::exists(game_ / "_qlm.exe.minisig"));
  // The game waits for the new launcher.
  EXPECT_TRUE(gameStarts().empty());
}

TEST_F(SelfUpdateTest, ALauncherWithoutAValidSignatureIsNeverRun) {
  const TempDir keys;
  const fs::path otherKey = makeOtherKey(keys.path());

  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"changed after signing",
       [this] {
         signWith(demoKeyFile(), "quillmoran-version:0.58");
         writeFile(served_, readFile(served_) + "echo more\n");
       }},
      {"signed by another key",
       [this, &otherKey] { signWith(otherKey, "quillmoran-version:0.58"); }},
      {"no signature", [this] { fs::remove(signature()); }},
      {"signed as another version",
       [this] { signWith(demoKeyFile(), "timestamp:1 quillmoran-version:0.56"); }},
      {"a signature file that is no signature",
       [this] { writeFile(signature(), "untrusted comment: x\nnot base64\n"); }},
  };
  // Each case restores the unsigned bytes. The signature file is left from the case before, so
  // each case writes or removes it itself.
  const std::string original = readFile(served_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(served_, original);
    c.prepare();
    const ProcessResult run = runLauncher();
    // Every reason gives the same notice with code 30101 and exit code 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "Harrowfell: A new version of this update manager is available but cannot be downloaded. "
              "[30101]\n");
    EXPECT_FALSE(fs::exists(game_ / "_qlm.exe"));
    EXPECT_FALSE(fs::exists(game_ / "_qlm.exe.minisig"));
  }
  // Checked once after all cases: no run started the new launcher or the game.
  EXPECT_TRUE(launcherArguments().empty());
  EXPECT_TRUE(gameStarts().empty());
}

}  // namespace
}  // namespace Quillmoran
