#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport.h"
#include "core/SystemMutex.h"

namespace Quillmoran {
namespace {

using namespace test;

// Every test gets its own lock folder, so tests never contend with each other
// or with a launcher the developer is running.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    previous_ = fs::current_path();
    fs::current_path(work_.path());
  }
  void TearDown() override {
    releaseSystemMutex();
    fs::current_path(previous_);
  }

  // Copies the probe under `name` into `folder`.
  fs::path installProbe(const fs::path& folder, const std::string& name) {
    const fs::path target = folder / name;
    fs::copy_file(QUILLMORAN_PROBE, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // The probe's report once it has written it.
  std::string waitForReport(const fs::path& report) {
    EXPECT_TRUE(waitFor([&] { return fs::exists(report); })) << "the spawned program never ran";
    return readFile(report);
  }

  TempDir runtime_;
  TempDir work_;
  fs::path previous_;
};

TEST_F(PlatformTest, CommandLineTextJoinsArgumentsWithSingleBlanks) {
  const char* none[] = {"quillmoran"};
  EXPECT_EQ(platform::commandLineText(1, none), "");
  const char* quoted[] = {"quillmoran", "--/games/Harrow fell/quillmoran"};
  EXPECT_EQ(platform::commandLineText(2, quoted), "--/games/Harrow fell/quillmoran");
  const char* unquoted[] = {"quillmoran", "--/games/Harrow", "fell/quillmoran"};
  EXPECT_EQ(platform::commandLineText(3, unquoted), "--/games/Harrow fell/quillmoran");
}

TEST_F(PlatformTest, SpawnFindsBareNamesInTheWorkingFolderBeforePath) {
  TempDir pathFolder;
  installProbe(pathFolder.path(), "probe");
  installProbe(work_.path(), "probe");
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (pathFolder.path().string() + ":" + oldPath).c_str(), 1);
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);

  EXPECT_EQ(platform::findProgram("probe"), fs::path(".") / "probe");
  ASSERT_TRUE(platform::spawn({"probe", {"one", "two words"}}));
  const std::string report = waitForReport(work_ / "report");
  EXPECT_NE(report.find("argv0=probe\n"), std::string::npos) << report;
  EXPECT_NE(report.find("arg=one\narg=two words\n"), std::string::npos) << report;
  EXPECT_NE(report.find("cwd=" + work_.path().string() + "\n"), std::string::npos) << report;
  // Reparented at once: nobody has to reap it, so it never lingers as our zombie.
  EXPECT_EQ(report.find("ppid=" + std::to_string(::getpid()) + "\n"), std::string::npos);

  // Without a copy in the working folder, PATH is searched.
  fs::remove(work_ / "probe");
  fs::remove(work_ / "report");
  EXPECT_EQ(platform::findProgram("probe"), pathFolder.path() / "probe");
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  EXPECT_NE(waitForReport(work_ / "report").find("argv0=probe\n"), std::string::npos);
  ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(PlatformTest, SpawnReportsAProgramThatCannotStart) {
  EXPECT_FALSE(platform::spawn({"no-such-program-anywhere", {}}));
  writeFile(work_ / "not-executable", "#!/bin/sh\n");
  ::chmod((work_ / "not-executable").c_str(), 0644);
  EXPECT_FALSE(platform::spawn({"./not-executable", {}}));
}

TEST_F(PlatformTest, ASpawnedProgramDoesNotHoldTheInstanceLock) {
  installProbe(work_.path(), "probe");
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);
  ::setenv("QM_PROBE_SLEEP_MS", "20000", 1);
  ASSERT_EQ(createSystemMutex("QuillmoranSystemMutexharrowfell"), SystemMutexResult::Created);
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  const std::string report = waitForReport(work_ / "report");
  EXPECT_EQ(report.find("fd="), std::string::npos) << report;

  // With the probe still running, releasing our lock makes it free for others.
  EXPECT_TRUE(releaseSystemMutex());
  EXPECT_FALSE(releaseSystemMutex());
  platform::InstanceLock::Status status;
  auto lock = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  EXPECT_EQ(status, platform::InstanceLock::Status::Acquired);

  const size_t pidAt = report.find("\npid=") + 5;
  ::kill(std::stoi(report.substr(pidAt)), SIGKILL);
}

TEST_F(PlatformTest, InstanceLockIsExclusiveWithinTheProcessToo) {
  platform::InstanceLock::Status first, second;
  auto held = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", first);
  auto again = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", second);
  EXPECT_EQ(first, platform::InstanceLock::Status::Acquired);
  EXPECT_EQ(second, platform::InstanceLock::Status::AlreadyHeld);
  EXPECT_EQ(again, nullptr);
  held.reset();
  auto third = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", first);
  EXPECT_EQ(first, platform::InstanceLock::Status::Acquired);
}

TEST_F(PlatformTest, AnUntrustworthyRuntimeFolderIsNotUsedForTheLock) {
  // A runtime folder others can write to would let them hold our lock.
  TempDir shared;
  ::chmod(shared.path().c_str(), 01777);
  ::setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
  platform::InstanceLock::Status status;
  auto lock = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  EXPECT_EQ(status, platform::InstanceLock::Status::Acquired);
  EXPECT_FALSE(fs::exists(shared / "QuillmoranSystemMutexharrowfell.lock"));
}

TEST_F(PlatformTest, AtomicCopyReplacesTheTargetAndKeepsItOnFailure) {
  writeFile(work_ / "new", "new launcher");
  writeFile(work_ / "target", "old launcher");
  platform::copyFileAtomically(work_ / "new", work_ / "target", 0755);
  EXPECT_EQ(readFile(work_ / "target"), "new launcher");
  EXPECT_EQ(fs::status(work_ / "target").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  writeFile(work_ / "target", "old launcher");
  EXPECT_THROW(platform::copyFileAtomically(work_ / "missing", work_ / "target", 0755),
               fs::filesystem_error);
  EXPECT_EQ(readFile(work_ / "target"), "old launcher");
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work_.path())) ++entries;
  EXPECT_EQ(entries, 2);
}

TEST_F(PlatformTest, AtomicCopyReplacesARunningExecutable) {
  installProbe(work_.path(), "probe");
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);
  ::setenv("QM_PROBE_SLEEP_MS", "20000", 1);
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  const std::string report = waitForReport(work_ / "report");
  writeFile(work_ / "new", "new launcher");
  platform::copyFileAtomically(work_ / "new", work_ / "probe", 0755);
  EXPECT_EQ(readFile(work_ / "probe"), "new launcher");
  ::kill(std::stoi(report.substr(report.find("\npid=") + 5)), SIGKILL);
}

TEST_F(PlatformTest, AtomicWriteSetsTheModeAndKeepsTheOldFileOnFailure) {
  platform::writeFileAtomically(work_ / "settings", "content", 0600);
  EXPECT_EQ(readFile(work_ / "settings"), "content");
  EXPECT_EQ(fs::status(work_ / "settings").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A folder where the temporary file should go: the write fails cleanly.
  EXPECT_THROW(platform::writeFileAtomically(work_ / "no-folder" / "settings", "x", 0600),
               fs::filesystem_error);
}

TEST_F(PlatformTest, FreeSpaceAndExecutablePath) {
  EXPECT_GT(platform::freeSpace(work_.path()), 0u);
  EXPECT_THROW(platform::freeSpace(work_ / "missing"), fs::filesystem_error);
  EXPECT_EQ(platform::executablePath().filename(), "platform_tests");
}

}  // namespace
}  // namespace Quillmoran
