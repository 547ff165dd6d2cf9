#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

TEST(ChecksumCommandsTest, CrcPrintsOneLinePerFile) {
  TempDir folder;
  writeFile(folder / "check", "123456789");
  writeFile(folder / "empty", "");
  ProcessOptions options;
  options.workingFolder = folder.path();
  const ProcessResult ok = runProcess({toolBinary().string(), "crc", "check", "empty"}, options);
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "CBF43926  check\n00000000  empty\n");

  const ProcessResult bad =
      runProcess({toolBinary().string(), "crc", "check", "missing", "empty"}, options);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "CBF43926  check\n00000000  missing\n00000000  empty\n");
  EXPECT_EQ(bad.err, "Failed to open file 'missing'.\n");
}

TEST(ChecksumCommandsTest, HelpListsTheSubcommands) {
  const ProcessResult help = runProcess({toolBinary().string(), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("crc FILE..."), std::string::npos);
  EXPECT_EQ(runProcess({toolBinary().string(), "no-such-command"}).exitCode, 2);
}

}  // namespace
}  // namespace Quillmoran
