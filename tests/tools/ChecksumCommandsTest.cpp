#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "TestSupport.h"
#include "system/Crc.h"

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

// Files from 16 MiB on are read by two threads. When the second cannot start
// (here: its stack, as large as the stack limit, does not fit in the address
// space), the file is read by one thread alone, to the same checksum.
TEST(ChecksumCommandsTest, LargeFilesWhenNoThreadCanStart) {
  TempDir folder;
  std::mt19937 random(8);
  std::string data(40 << 20, '\0');
  for (char& c : data) c = static_cast<char>(random());
  writeFile(folder / "large", data);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08X", updateCrc(0, data.data(), data.size()));
  ProcessOptions options;
  options.workingFolder = folder.path();
  const ProcessResult result = runProcess({"/usr/bin/prlimit", "--stack=3221225472", "--as=2147483648",
                                           toolBinary().string(), "crc", "large"},
                                          options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, std::string(expected) + "  large\n");
  EXPECT_EQ(result.err, "");
}

TEST(ChecksumCommandsTest, HelpListsTheSubcommands) {
  const ProcessResult help = runProcess({toolBinary().string(), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("crc FILE..."), std::string::npos);
  EXPECT_EQ(runProcess({toolBinary().string(), "no-such-command"}).exitCode, 2);
}

}  // namespace
}  // namespace Quillmoran
