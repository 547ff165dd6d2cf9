// What every subcommand owes the scripts that read its standard output.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

TEST(ToolOutputTest, OutputThatCannotBeWrittenFailsEveryCommand) {
  TempDir folder;
  writeFile(folder / "file", "123456789");
  writeFile(folder / "manifest.xml", "<modifications><file action=\"remove\" name=\"old.dat\"/></modifications>");
  writeFile(folder / "descriptor.xml",
            "<Quillmoran version=\"0.57\" path=\"http://u.example/\" nux=\"q\"><version>1</version></Quillmoran>");
  writeFile(folder / "games.xml",
            "<GamesConfigurations version=\"1\"><harrowfell><version>1</version><path>/g</path></harrowfell>"
            "</GamesConfigurations>");
  fs::create_directories(folder / "source");
  fs::create_directories(folder / "out");
  writeFile(folder / "source" / "a.txt", "a\n");
  ProcessOptions sevenZip;
  sevenZip.workingFolder = folder / "source";
  // Run from inside `source` with `.`, so the archive holds a.txt at its root; -bd turns off
  // 7-Zip's progress indicator.
  ASSERT_EQ(runProcess({"/usr/bin/7zz", "a", "-bd", (folder / "update.7z").string(), "."}, sevenZip).exitCode, 0);

  // Each command here must write something to stdout, or the /dev/full run would have nothing to
  // fail on.
  const std::vector<std::vector<std::string>> commands = {
      {"crc", "file"},
      {"check-manifest", "manifest.xml"},
      {"check-descriptor", "descriptor.xml"},
      {"check-games", "games.xml"},
      {"options"},
      {"extract", "update.7z", "out"},
      {"--help"},
  };
  ProcessOptions options;
  options.workingFolder = folder.path();
  for (const auto& arguments : commands) {
    // Labels each failure with the command that caused it.
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::vector<std::string> argv = {toolBinary().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Each command succeeds when its output has room...
    const ProcessResult fine = runProcess(argv, options);
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_FALSE(fine.out.empty());
    // ... and fails when it has none: a full disk.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full"});
    const ProcessResult full = runProcess(argv, options);
    EXPECT_EQ(full.exitCode, 1);
    // The message carries the system's text for ENOSPC after the tool's own words.
    EXPECT_NE(full.err.find("cannot write the standard output: No space left on device"), std::string::npos)
        << full.err;
  }
}

}  // namespace
}  // namespace Quillmoran
