// The launcher's command line.
#include "LauncherFixture.h"

namespace Quillmoran {
namespace {

using namespace test;

// No members of its own: each test gets the fresh game folder, isolated home and test server that
// LauncherFixture::SetUp prepares.
class CommandLineTest : public LauncherFixture {};

TEST_F(CommandLineTest, HelpAndVersion) {
  // launcherOptions() carries the private home and the environment without display or proxy, so
  // this run meets no other launcher's lock.
  const ProcessResult help = runProcess({launcher_.string(), "--help"}, launcherOptions());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quillmoran [--help | --version]\n")) << help.out;
  EXPECT_EQ(help.err, "");
  const ProcessResult version = runProcess({launcher_.string(), "--version"}, launcherOptions());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quillmoran 0.57\n");
}

TEST_F(CommandLineTest, AnythingElseIsWrongUsageAndTouchesNothing) {
  // A downloaded launcher lies ready: a word taken for a relaunch target
  // would be replaced by it.
  writeFile(game_ / "_qlm.exe", "new launcher");
  // The same word as the first bad argument names a file in the game folder and in the working
  // folder; a run that took "help" as a path would change one of them.
  writeFile(game_ / "help", "a file of the player");
  writeFile(folder_ / "help", "a file of the player");
  // Every list must be refused: a bare word, an unknown option, two options together, an option
  // followed by more, and two kinds of path written after dashes.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"help"}, {"--verbose"}, {"--help", "--version"}, {"--version", "x"}, {"--relative/path"},
           {"--", "/absolute/but/a/second/argument"}, {"-x"}}) {
    std::vector<std::string> argv = {launcher_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult run = runProcess(argv, launcherOptions());
    EXPECT_EQ(run.exitCode, 2) << arguments.front();
    EXPECT_TRUE(run.err.starts_with("Usage: quillmoran")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(readFile(game_ / "help"), "a file of the player");
  EXPECT_EQ(readFile(folder_ / "help"), "a file of the player");
  // No log in either folder shows the launcher stopped before doing any work.
  EXPECT_FALSE(fs::exists(game_ / "logs.log"));
  EXPECT_FALSE(fs::exists(folder_ / "logs.log"));
}

}  // namespace
}  // namespace Quillmoran
