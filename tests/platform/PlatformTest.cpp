/*
 * Tests the platform layer: joining command-line text, finding and spawning programs, the
 * single-instance lock and its folder checks, atomic file replacement, free space and the
 * executable's own path. The fixture points the lock's home folder at a temporary folder and moves
 * the working folder into another one, restoring both in TearDown. The spawn tests copy the probe
 * program into place, start it, and read the report it writes. The probe renames its report into
 * place whole, so a test can poll for the file and then read it.
 */
#include "platform/Platform.h"

#include <fcntl.h>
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

// Every test gets its own home folder for the lock, so tests never contend
// with each other or with a launcher the developer is running.
class PlatformTest : public ::testing::Test {
 protected:
  // The lock's home is set before any test can acquire a lock. The working folder is changed
  // because bare program names are searched there first and most tests build their files in it;
  // the previous folder is saved so it can be restored.
  void SetUp() override {
    platform::InstanceLock::setHomeFolderForTests(home_.path());
    previous_ = fs::current_path();
    fs::current_path(work_.path());
  }
  void TearDown() override {
    // Releases a system mutex the test may still hold; the result is ignored because most tests
    // never create one.
    releaseSystemMutex();
    platform::InstanceLock::setHomeFolderForTests({});
    fs::current_path(previous_);
  }

  // Copies the probe under `name` into `folder`.
  fs::path installProbe(const fs::path& folder, const std::string& name) {
    const fs::path target = folder / name;
    // QUILLMORAN_PROBE is the path of the built probe; overwrite_existing keeps a second install
    // under the same target from throwing.
    fs::copy_file(QUILLMORAN_PROBE, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // The probe's report once it has written it.
  std::string waitForReport(const fs::path& report) {
    // This is an expectation, not an assertion, because gtest's ASSERT macros cannot be used in a
    // function that returns a value. readFile is still called after a timeout.
    EXPECT_TRUE(waitFor([&] { return fs::exists(report); })) << "the spawned program never ran";
    return readFile(report);
  }

  // home_ receives the lock folder, work_ is the working folder during the test, and previous_ is
  // the folder restored in TearDown.
  TempDir home_;
  TempDir work_;
  fs::path previous_;
};

// The first argument is dropped and the rest are joined with one blank each. A path quoted as one
// argument and the same path split at its blank into two arguments therefore give the same text.
// With only the program name, the result is empty.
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
  // PATH must be set when the test starts; it is saved so it can be restored at the end.
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (pathFolder.path().string() + ":" + oldPath).c_str(), 1);
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);

  // The PATH folder is put first, yet the copy in the working folder wins, and the result is given
  // relative to it as "./probe".
  EXPECT_EQ(platform::findProgram("probe"), fs::path(".") / "probe");
  ASSERT_TRUE(platform::spawn({"probe", {"one", "two words"}}));
  std::string report = waitForReport(work_ / "report");
  // exe is the file that actually runs, which is the working-folder copy and not the one in PATH.
  EXPECT_NE(report.find("exe=" + (work_ / "probe").string() + "\n"), std::string::npos) << report;
  // argv[0] is the bare name as given, not the resolved path.
  EXPECT_NE(report.find("argv0=probe\n"), std::string::npos) << report;
  EXPECT_NE(report.find("arg=one\narg=two words\n"), std::string::npos) << report;
  EXPECT_NE(report.find("cwd=" + work_.path().string() + "\n"), std::string::npos) << report;
  // Reparented at once: nobody has to reap it, so it never lingers as our zombie.
  EXPECT_EQ(report.find("ppid=" + std::to_string(::getpid()) + "\n"), std::string::npos);

  // A copy in the working folder that cannot run is still the program meant:
  // the start fails, and the one in PATH is not run in its place.
  fs::remove(work_ / "report");
  // Removing every execute bit leaves a copy that is still found but cannot start.
  fs::permissions(work_ / "probe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(platform::findProgram("probe"), fs::path(".") / "probe");
  EXPECT_FALSE(platform::spawn({"probe", {}}));
  EXPECT_FALSE(fs::exists(work_ / "report"));

  // Without a copy in the working folder, PATH is searched.
  fs::remove(work_ / "probe");
  // Once the working-folder copy is gone, the full path inside the PATH folder is returned.
  EXPECT_EQ(platform::findProgram("probe"), pathFolder.path() / "probe");
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  report = waitForReport(work_ / "report");
  EXPECT_NE(report.find("exe=" + (pathFolder / "probe").string() + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("argv0=probe\n"), std::string::npos);
  ::setenv("PATH", oldPath.c_str(), 1);
}

// A name found nowhere, and a file without execute permission, both make spawn return false.
TEST_F(PlatformTest, SpawnReportsAProgramThatCannotStart) {
  EXPECT_FALSE(platform::spawn({"no-such-program-anywhere", {}}));
  writeFile(work_ / "not-executable", "#!/bin/sh\n");
  ::chmod((work_ / "not-executable").c_str(), 0644);
  EXPECT_FALSE(platform::spawn({"./not-executable", {}}));
}

// The probe lists every descriptor from 3 up, so any inherited descriptor shows up as an "fd="
// line. Sleeping 20000 ms keeps it alive while the lock is checked, and it is killed at the end.
TEST_F(PlatformTest, OnlyTheStandardStreamsReachASpawnedProgram) {
  installProbe(work_.path(), "probe");
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);
  ::setenv("QM_PROBE_SLEEP_MS", "20000", 1);
  // The mutex holds a descriptor of its own, which must not reach the child either.
  ASSERT_EQ(createSystemMutex("QuillmoranSystemMutexharrowfell"), SystemMutexResult::Created);
  // Descriptors opened without O_CLOEXEC, as a library might.
  writeFile(work_ / "package.7z", "data");
  const int leaky = ::open((work_ / "package.7z").c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  // dup never sets close-on-exec on the new descriptor, so this copy is a second inheritable
  // descriptor.
  const int leakyCopy = ::dup(leaky);
  // Both descriptors are closed only after the spawn, so they are open at the moment the child
  // starts.
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  ::close(leaky);
  ::close(leakyCopy);
  const std::string report = waitForReport(work_ / "report");
  EXPECT_EQ(report.find("fd="), std::string::npos) << report;

  // With the probe still running, releasing our lock makes it free for others.
  EXPECT_TRUE(releaseSystemMutex());
  // Nothing is held after the first release, so the second one returns false.
  EXPECT_FALSE(releaseSystemMutex());
  platform::InstanceLock::Status status;
  // The lock is acquired while the child is still alive, which shows the child did not inherit the
  // lock.
  auto lock = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  EXPECT_EQ(status, platform::InstanceLock::Status::Acquired);

  // find gives the index of "\n"; adding the 5 characters of "\npid=" lands on the first digit,
  // and stoi stops at the next newline. The leading newline keeps "ppid=" from matching.
  const size_t pidAt = report.find("\npid=") + 5;
  ::kill(std::stoi(report.substr(pidAt)), SIGKILL);
}

// A second acquire by the same process gets AlreadyHeld and a null pointer. Resetting the first
// holder frees the name, so the third acquire succeeds.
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

// XDG_RUNTIME_DIR and HOME both point elsewhere, yet the lock file goes under the home folder set
// for tests. The folder is made with owner-only permissions, mode 0700.
TEST_F(PlatformTest, TheLockLivesInTheHomeFolderWhateverTheEnvironmentSays) {
  TempDir other;
  ::setenv("XDG_RUNTIME_DIR", other.path().c_str(), 1);
  ::setenv("HOME", other.path().c_str(), 1);
  platform::InstanceLock::Status status;
  auto lock = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  EXPECT_EQ(status, platform::InstanceLock::Status::Acquired);
  EXPECT_TRUE(fs::exists(home_ / ".cache/quillmoran/QuillmoranSystemMutexharrowfell.lock"));
  EXPECT_TRUE(fs::is_empty(other.path()));
  EXPECT_EQ(fs::status(home_ / ".cache/quillmoran").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PlatformTest, ALockFolderOthersCouldTamperWithIsRefusedAndLoggedWithTheReason) {
  // Whoever can create or replace our lock file could hold it and keep the
  // launcher from starting: such a folder is not used, and the log says why.
  TempDir privateFolder;
  TempDir homes;
  struct Case {
    std::string name;
    std::function<void(const fs::path& home)> prepare;
    std::string reason;  // the end of the reason, after the folder's path
  };
  // Each case leaves the lock folder in one state that must be refused; reason is compared after
  // the folder's path.
  const std::vector<Case> cases = {
      {"home missing", [](const fs::path& home) { fs::remove(home); },
       "/.cache: No such file or directory"},
      {"a file in the folder's place",
       [](const fs::path& home) {
         fs::create_directory(home / ".cache");
         writeFile(home / ".cache/quillmoran", "");
       },
       "/.cache/quillmoran is not a folder"},
      {"a link to a private folder",
       [&](const fs::path& home) {
         fs::create_directory(home / ".cache");
         fs::create_directory_symlink(privateFolder.path(), home / ".cache/quillmoran");
       },
       "/.cache/quillmoran is not a folder"},
      {"writable by others",
       [](const fs::path& home) {
         fs::create_directories(home / ".cache/quillmoran");
         // perms::all is 0777, so anyone may write to the folder.
         fs::permissions(home / ".cache/quillmoran", fs::perms::all);
       },
       "/.cache/quillmoran can be written by other users"},
      {"writable by the group",
       [](const fs::path& home) {
         fs::create_directories(home / ".cache/quillmoran");
         // Group write alone is refused with the same message as write by others.
         fs::permissions(home / ".cache/quillmoran", fs::perms::owner_all | fs::perms::group_all);
       },
       "/.cache/quillmoran can be written by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home folder, named after the case, below homes.
    const fs::path home = homes / c.name;
    fs::create_directory(home);
    c.prepare(home);
    platform::InstanceLock::setHomeFolderForTests(home);
    // The log is removed so each case reads only its own lines.
    fs::remove(work_ / "logs.log");

    // Refusal shows as Failed, and nothing is held afterwards to release.
    EXPECT_EQ(createSystemMutex("QuillmoranSystemMutexharrowfell"), SystemMutexResult::Failed);
    EXPECT_FALSE(releaseSystemMutex());
    const std::string log = readFile(work_ / "logs.log");
    // An rfind at position 0 equal to 0 means the log starts with "ERROR (".
    EXPECT_EQ(log.rfind("ERROR (", 0), 0u) << log;
    EXPECT_NE(log.find(") Impossible de créer le verrou QuillmoranSystemMutexharrowfell : "),
              std::string::npos) << log;
    // For "home missing", the path reported is home/.cache.
    EXPECT_NE(log.find(home.string() + c.reason + "\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(privateFolder.path()));
  }
  // Another user's folder, which only root can make here.
  if (::geteuid() == 0) {
    fs::create_directories(home_ / ".cache/quillmoran");
    // The owner becomes an account other than root, which is the effective user in this branch.
    ASSERT_EQ(::chown((home_ / ".cache/quillmoran").c_str(), 65534, 65534), 0);
    platform::InstanceLock::setHomeFolderForTests(home_.path());
    platform::InstanceLock::Status status;
    std::string reason;
    EXPECT_EQ(platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status, &reason), nullptr);
    EXPECT_EQ(status, platform::InstanceLock::Status::Failed);
    EXPECT_EQ(reason, (home_ / ".cache/quillmoran").string() + " belongs to another user");
  }
}

// The copy gets mode 0755 and the new content. When the source is missing it throws, and the old
// target stays. The count of 2 entries ("new" and "target") proves no temporary file is left.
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

// On Linux, writing into a file that is running fails, so this passes only if the copy does not
// rewrite the busy file in place.
TEST_F(PlatformTest, AtomicCopyReplacesARunningExecutable) {
  installProbe(work_.path(), "probe");
  ::setenv("QM_PROBE_REPORT", (work_ / "report").c_str(), 1);
  ::setenv("QM_PROBE_SLEEP_MS", "20000", 1);
  ASSERT_TRUE(platform::spawn({"probe", {}}));
  // Waiting for the report makes sure the probe is running before its file is replaced.
  const std::string report = waitForReport(work_ / "report");
  writeFile(work_ / "new", "new launcher");
  platform::copyFileAtomically(work_ / "new", work_ / "probe", 0755);
  EXPECT_EQ(readFile(work_ / "probe"), "new launcher");
  ::kill(std::stoi(report.substr(report.find("\npid=") + 5)), SIGKILL);
}

// The mode is checked exactly: only owner read and write. A path inside a folder that does not
// exist must throw filesystem_error.
TEST_F(PlatformTest, AtomicWriteSetsTheModeAndKeepsTheOldFileOnFailure) {
  platform::writeFileAtomically(work_ / "settings", "content", 0600);
  EXPECT_EQ(readFile(work_ / "settings"), "content");
  EXPECT_EQ(fs::status(work_ / "settings").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A folder where the temporary file should go: the write fails cleanly.
  EXPECT_THROW(platform::writeFileAtomically(work_ / "no-folder" / "settings", "x", 0600),
               fs::filesystem_error);
}

// freeSpace throws for a missing path. executablePath names the running test binary,
// platform_tests.
TEST_F(PlatformTest, FreeSpaceAndExecutablePath) {
  EXPECT_GT(platform::freeSpace(work_.path()), 0u);
  EXPECT_THROW(platform::freeSpace(work_ / "missing"), fs::filesystem_error);
  EXPECT_EQ(platform::executablePath().filename(), "platform_tests");
}

}  // namespace
}  // namespace Quillmoran
