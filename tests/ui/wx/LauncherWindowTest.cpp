// The real launcher on the virtual display, against a real HTTP server
// serving a site made by the real release command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "X11Display.h"

namespace Quillmoran {
namespace {

using namespace test;

// The game prints nothing: it leaves a note of its version in its folder,
// after one of the GDK_GL it was given.
std::string gameProgram(const std::string& version) {
  return "#!/bin/sh\necho \"${GDK_GL-unset}\" > gl.txt\necho " + version + " > started.txt\n";
}

void writeGame(const fs::path& folder, const std::string& version) {
  fs::create_directories(folder / "data");
  writeFile(folder / "Harrowfell.exe", gameProgram(version));
  fs::permissions(folder / "Harrowfell.exe", fs::perms::owner_exec | fs::perms::group_exec |
                                                 fs::perms::others_exec,
                  fs::perm_options::add);
  writeFile(folder / "data" / "world.dat", "the world as of " + version + "\n");
  writeFile(folder / "games.xml",
            "<?xml version=\"1.0\"?>\n<GamesConfigurations version=\"1\">\n  <harrowfell>\n"
            "    <version>" + version + "</version>\n    <path>.</path>\n  </harrowfell>\n"
            "</GamesConfigurations>\n");
}

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeGame(work_ / "1.0", "1.0");
    writeGame(work_ / "1.1", "1.1");
    const ProcessResult release = runProcess(
        {toolBinary().string(), "release", (server_.root() / "site").string(), "--game",
         (work_ / "1.1").string(), "--version", "1.1", "--from", (work_ / "1.0").string(),
         "--from-version", "1.0", "--base-url", server_.url("/files/site/"), "--key", demoKeyFile().string()});
    ASSERT_EQ(release.exitCode, 0) << release.err;

    writeGame(game_.path(), "1.0");
    fs::copy_file(launcherBinary(), game_ / "quillmoran");
  }

  ProcessResult runLauncher(const std::map<std::string, std::string>& env = {}) {
    ProcessOptions options;
    options.env = env;
    if (!env.contains("GDK_GL")) options.unsetEnv.push_back("GDK_GL");
    options.workingFolder = game_.path();
    options.env["QUILLMORAN_DESCRIPTOR_BASE_URL"] = server_.url("/files/site/");
    options.timeout = std::chrono::seconds(120);
    return runProcess({(game_ / "quillmoran").string()}, options);
  }

  HttpTestServer server_;
  TempDir work_;
  TempDir game_;
};

TEST_F(LauncherWindowTest, TheWindowShowsOnlyWhenThereIsAnUpdate) {
  {
    MapWatch watch;
    const ProcessResult run = runLauncher();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The update, then the countdown, then the game.
    EXPECT_EQ(readFile(game_ / "data" / "world.dat"), "the world as of 1.1\n");
    EXPECT_TRUE(waitFor([&] { return readFile(game_ / "started.txt") == "1.1\n"; }));
    EXPECT_GE(watch.mappedCount(), 1) << "the window showed the update";
    // The window's own log lines reach the launcher's log.
    const std::string log = readFile(game_ / "logs.log");
    EXPECT_NE(log.find("Interface graphique"), std::string::npos);
    EXPECT_NE(log.find("UI Compte à rebours"), std::string::npos);
    // What the launcher set for its own window stays out of the game.
    EXPECT_EQ(readFile(game_ / "gl.txt"), "unset\n");
  }

  // A GDK_GL of the user's own reaches the game as it was.
  fs::remove(game_ / "started.txt");
  MapWatch watch;
  const ProcessResult run = runLauncher({{"GDK_GL", "disable"}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(waitFor([&] { return readFile(game_ / "started.txt") == "1.1\n"; }));
  EXPECT_EQ(watch.mappedCount(), 0) << "nothing to update: no window";
  EXPECT_EQ(readFile(game_ / "gl.txt"), "disable\n");
}

}  // namespace
}  // namespace Quillmoran
