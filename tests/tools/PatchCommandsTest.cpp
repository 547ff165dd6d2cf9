/*
 * Runs the tool's apply-patch subcommand as a child process in a fresh temporary folder, against
 * patches made by the system xdelta3 binary. The tests check the rebuilt file, the stage names the
 * tool writes to stderr, and the exit codes: 0 on success, 1 when decoding fails, 2 for wrong
 * arguments.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

class PatchCommandsTest : public ::testing::Test {
 protected:
  ProcessResult tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {toolBinary().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingFolder = folder_.path();
    return runProcess(command, options);
  }

  TempDir folder_;
};

TEST_F(PatchCommandsTest, ApplyPatchRebuildsTheNewFile) {
  std::string old;
  // Scattered record numbers keep the text from repeating, for example i = 2 gives 15838 mod 10007
  // = 5831.
  for (int i = 0; i < 5000; ++i) old += "record " + std::to_string(i * 7919 % 10007) + "\n";
  // One line is inserted at byte 20000, so the patch must copy from both sides of it.
  const std::string target = old.substr(0, 20000) + "inserted\n" + old.substr(20000);
  writeFile(folder_ / "old", old);
  writeFile(folder_ / "new", target);
  ProcessOptions options;
  options.workingFolder = folder_.path();
  ASSERT_EQ(runProcess({"/usr/bin/xdelta3", "-e", "-s", "old", "new", "patch"}, options).exitCode, 0);

  const ProcessResult ok = tool({"apply-patch", "old", "patch", "out"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(ok.err.starts_with("XD3_GOTHEADER\nXD3_WINSTART\n")) << ok.err;
  EXPECT_TRUE(ok.err.ends_with("XD3_OUTPUT\nXD3_WINFINISH\nXD3_INPUT\n")) << ok.err;
  // EXPECT_TRUE over == keeps gtest from printing both large strings when they differ.
  EXPECT_TRUE(readFile(folder_ / "out") == target);
}

TEST_F(PatchCommandsTest, FailuresExitWithOne) {
  writeFile(folder_ / "old", "old content");
  writeFile(folder_ / "not-a-patch", "plain text");
  const ProcessResult bad = tool({"apply-patch", "old", "not-a-patch", "out"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "!!! INVALID not a VCDIFF patch -1 !!!\nDecode error: -1\n");

  const ProcessResult missing = tool({"apply-patch", "old", "missing", "out"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Failed to open file 'missing'.\nDecode error: 1\n");

  EXPECT_EQ(tool({"apply-patch", "old", "missing"}).exitCode, 2);
  EXPECT_NE(tool({"--help"}).out.find("apply-patch OLD PATCH OUT"), std::string::npos);
}

}  // namespace
}  // namespace Quillmoran
