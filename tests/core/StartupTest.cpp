// Start-up between real launcher processes: the single instance and the
// relaunch hand-off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A game folder whose name has blanks, holding a copy of the launcher.
    game_ = folder_ / "Harrow fell game";
    fs::create_directories(game_);
    launcher_ = game_ / "quillmoran";
    fs::copy_file(launcherBinary(), launcher_);
    options_.home = home_.path();
    options_.workingFolder = folder_.path();
  }

  std::string gameLog() { return readFile(game_ / "logs.log"); }

  TempDir home_;
  TempDir folder_;
  fs::path game_;
  fs::path launcher_;
  ProcessOptions options_;
};

TEST_F(StartupTest, ASecondInstanceExitsAtOnceUntilTheFirstDies) {
  // A launcher in relaunch mode holds the lock through its 4-second pause.
  writeFile(game_ / "_qlm.exe", "unused");
  ChildProcess first({launcher_.string(), "--" + (game_ / "elsewhere").string()}, options_);
  ASSERT_TRUE(waitFor([&] { return gameLog().find("Liste d'arguments") != std::string::npos; }));
  const std::string startLog = readFile(folder_ / "logs.log");

  // The same user from another environment (another desktop session, su,
  // cron, ssh) meets the same lock.
  TempDir elsewhere;
  ProcessOptions otherEnvironment = options_;
  otherEnvironment.env = {{"XDG_RUNTIME_DIR", elsewhere.path().string()}, {"HOME", elsewhere.path().string()}};
  const ProcessResult second = runProcess({launcher_.string()}, otherEnvironment);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out + second.err, "");
  // Silent: the second instance wrote no line anywhere.
  EXPECT_EQ(gameLog().find("Can't load LocalGame config"), std::string::npos);
  EXPECT_EQ(readFile(folder_ / "logs.log"), startLog);

  // The system frees the lock of a holder killed outright.
  first.kill(SIGKILL);
  ASSERT_TRUE(first.wait(std::chrono::seconds(10)).has_value());
  const ProcessResult third = runProcess({launcher_.string()}, options_);
  // No games registry, and no terminal to ask for the folder on.
  EXPECT_EQ(third.exitCode, 1);
  EXPECT_NE(gameLog().find("Can't load LocalGame config"), std::string::npos) << gameLog();
}

TEST_F(StartupTest, ALockThatCannotBeMadeEndsTheRunWithTheReasonInTheLog) {
  // ".cache" is a file: the lock folder cannot be created.
  writeFile(home_ / ".cache", "");
  const ProcessResult run = runProcess({launcher_.string()}, options_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out + run.err, "");
  // Before the working folder changes: the line is in the start folder.
  const std::string startLog = readFile(folder_ / "logs.log");
  EXPECT_NE(startLog.find(") Impossible de créer le verrou QuillmoranSystemMutexharrowfell : cannot create "),
            std::string::npos) << startLog;
  EXPECT_NE(startLog.find("/.cache/quillmoran: Not a directory\n"), std::string::npos) << startLog;
  EXPECT_FALSE(fs::exists(game_ / "logs.log"));
}

TEST_F(StartupTest, TheFirstLineGoesToTheStartFolderAndTheRestBesideTheLauncher) {
  const ProcessResult run = runProcess({launcher_.string(), "--"}, options_);
  EXPECT_EQ(run.exitCode, 1);
  const std::string startLog = readFile(folder_ / "logs.log");
  EXPECT_NE(startLog.find(") Place libre disponible sur " + game_.string() + " : "),
            std::string::npos) << startLog;
  EXPECT_EQ(startLog.find("Liste d'arguments"), std::string::npos);
  EXPECT_NE(gameLog().find("Liste d'arguments : <-->"), std::string::npos);
}

TEST_F(StartupTest, RelaunchReplacesTheOldLauncherAndStartsIt) {
  // The new launcher was downloaded as _qlm.exe beside the old one; the old
  // one started it with "--" and its own path, blanks and all, unquoted.
  fs::copy_file(launcherBinary(), game_ / "_qlm.exe");
  writeFile(launcher_, "old launcher");
  const std::string target = launcher_.string();
  const size_t blank = target.find(' ');
  ASSERT_NE(blank, std::string::npos);
  const ProcessResult handOff = runProcess(
      {(game_ / "_qlm.exe").string(), "--" + target.substr(0, blank), target.substr(blank + 1)},
      options_);
  EXPECT_EQ(handOff.exitCode, 0);
  EXPECT_EQ(readFile(launcher_), readFile(game_ / "_qlm.exe"));
  EXPECT_EQ(fs::status(launcher_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // The relaunched launcher takes a normal run with an empty command line.
  EXPECT_TRUE(waitFor([&] { return gameLog().find("Liste d'arguments : <>") != std::string::npos; },
                      std::chrono::seconds(20))) << gameLog();
  const std::string log = gameLog();
  EXPECT_LT(log.find("Free System Mutex"), log.find("Liste d'arguments : <>"));
}

TEST_F(StartupTest, RelaunchWithoutTheNewLauncherLeavesTheTargetAlone) {
  writeFile(game_ / "old", "old launcher");
  const ProcessResult handOff =
      runProcess({launcher_.string(), "--" + (game_ / "old").string()}, options_);
  EXPECT_EQ(handOff.exitCode, 1);
  EXPECT_EQ(readFile(game_ / "old"), "old launcher");
  EXPECT_NE(gameLog().find("ERROR ("), std::string::npos);
  EXPECT_NE(gameLog().find("Exception : "), std::string::npos) << gameLog();
  // Nothing but the target and the launcher: no temporary copy left behind.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(game_)) {
    if (entry.path().filename() != "logs.log") ++entries;
  }
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace Quillmoran
