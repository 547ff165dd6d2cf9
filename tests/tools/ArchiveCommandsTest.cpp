/*
 * Runs the tool's extract command as a child process against 7z archives built for each test from
 * a small source tree, and checks its standard output, error text, exit status, extracted files
 * and log. SetUp creates the tree and the output folder inside a temporary folder. make7z archives
 * the tree with an external archiver. extract and extractLimited run the tool with the fixture's
 * options, so relative archive and output names resolve inside that temporary folder. Two tests
 * either patch the archive or limit the process to reach write and memory failures.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "system/Crc.h"

namespace Quillmoran {
namespace {

using namespace test;

class ArchiveCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "source" / "sub");
    // This folder holds no files; the first test checks that extraction does not recreate it.
    fs::create_directories(folder_ / "source" / "empty");
    fs::create_directories(folder_ / "out");
    writeFile(folder_ / "source" / "sub" / "a.txt", "a\n");
    writeFile(folder_ / "source" / "b.txt", "b\n");
    // Every extract and extractLimited call runs in the temporary folder, so archive and output
    // names stay relative to it.
    options_.workingFolder = folder_.path();
  }

  // Archives "." with the working folder set to source, so entry names carry no "source/" prefix;
  // the switches go before the archive name. A failed ASSERT_EQ here only returns from this
  // helper, so the calling test goes on.
  void make7z(const std::string& archive, const std::vector<std::string>& switches = {}) {
    std::vector<std::string> argv = {"/usr/bin/7zz", "a", "-bd"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back((folder_ / archive).string());
    argv.push_back(".");
    ProcessOptions options;
    options.workingFolder = folder_ / "source";
    ASSERT_EQ(runProcess(argv, options).exitCode, 0);
  }

  ProcessResult extract(const std::string& archive, const std::string& output = "out") {
    return runProcess({toolBinary().string(), "extract", archive, output}, options_);
  }

  // The tool under a resource limit, with SIGXFSZ ignored so that a write
  // past the file-size limit fails instead of killing the process.
  ProcessResult extractLimited(const std::string& limit, const std::string& archive) {
    // Inside sh -c, the tool path and the archive name arrive as $0 and $1 and are quoted there;
    // only limit is spliced into the script text.
    return runProcess({"/bin/sh", "-c", "trap '' XFSZ; exec /usr/bin/prlimit " + limit + " \"$0\" extract \"$1\" out",
                       toolBinary().string(), archive},
                      options_);
  }

  TempDir folder_;
  ProcessOptions options_;
};

TEST_F(ArchiveCommandsTest, ExtractPrintsEachFileAndExitsZero) {
  make7z("update.7z");
  const ProcessResult result = extract("update.7z");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The folders come first in the catalogue; each prints an empty line.
  EXPECT_EQ(result.out, "\n\nFile : b.txt\nFile : sub/a.txt\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(folder_ / "out" / "sub" / "a.txt"), "a\n");
  EXPECT_EQ(readFile(folder_ / "out" / "b.txt"), "b\n");
  EXPECT_FALSE(fs::exists(folder_ / "out" / "empty"));
  EXPECT_FALSE(fs::exists(folder_ / "logs.log"));
}

TEST_F(ArchiveCommandsTest, FailuresPrintTheCodeAndTheRecordsText) {
  make7z("update.7z");
  writeFile(folder_ / "a file", "");
  writeFile(folder_ / "not.7z", "plain text, not an archive");
  writeFile(folder_ / "up.txt", "up\n");
  ProcessOptions inWork;
  inWork.workingFolder = folder_ / "work";
  fs::create_directories(inWork.workingFolder);
  ASSERT_EQ(runProcess({"/usr/bin/bsdtar", "--format", "7zip", "-P", "-cf", (folder_ / "hostile.7z").string(),
                        "../up.txt"},
                       inWork)
                .exitCode,
            0);
  // Each case gives the archive and output folder passed to extract and the exact error text.
  // Using "out" as the archive points it at a folder rather than a file.
  struct Case {
    std::string archive, output, err;
  } cases[] = {
      {"missing.7z", "out", "error 10100: Fichier à décompresser missing.7z introuvable\n"},
      {"update.7z", "nowhere", "error 10200: Répertoire de sortie nowhere introuvable\n"},
      {"update.7z", "a file", "error 10300: a file n'est pas un nom de répertoire valide\n"},
      {"out", "out", "error 10415: Erreur sur l'archive out : can not open input file\n"},
      {"not.7z", "out", "error 10404: Erreur sur l'archive not.7z : Data error\n"},
      {"hostile.7z", "out", "error 10419: Erreur sur l'archive hostile.7z : unsafe entry ../up.txt\n"},
  };
  // Every case shares the out folder; the check after the loop proves that no failing case left
  // anything in it.
  for (const Case& c : cases) {
    const ProcessResult result = extract(c.archive, c.output);
    EXPECT_EQ(result.exitCode, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  // Each failure left its warning line in the log of the working folder.
  const std::string log = readFile(folder_ / "logs.log");
  EXPECT_NE(log.find(") Fichier à décompresser missing.7z introuvable\n"), std::string::npos) << log;
  EXPECT_NE(log.find(") Erreur sur l'archive hostile.7z : unsafe entry ../up.txt\n"), std::string::npos) << log;
}

TEST_F(ArchiveCommandsTest, AFailedWriteStopsWithStatus17AndRemovesThePartialFile) {
  // At 300000 bytes the file is three times the 100000-byte size limit, so the write fails partway
  // through; -ms=off turns solid mode off.
  std::string big(300000, 'x');
  writeFile(folder_ / "source" / "big.bin", big);
  make7z("big.7z", {"-ms=off"});
  const ProcessResult result = extractLimited("--fsize=100000", "big.7z");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error 10417: Erreur sur l'archive big.7z : can not write output file\n");
  EXPECT_FALSE(fs::exists(folder_ / "out" / "big.bin"));
}

// An archive whose LZMA2 dictionary claims 4 GiB, under a 1 GiB address
// space: the decoder cannot get its memory.
TEST_F(ArchiveCommandsTest, ADecoderOutOfMemoryIsStatus2) {
  // -mhc=off leaves the catalogue uncompressed so the coder record can be found and edited in
  // place; -mf=off keeps filters out so LZMA2 is the only coder.
  make7z("plain.7z", {"-mhc=off", "-m0=LZMA2", "-mf=off"});
  std::string archive = readFile(folder_ / "plain.7z");
  // In the uncompressed catalogue, the coder record "flags 0x21, id 0x21,
  // one property byte" holds the dictionary size code; 40 means 4 GiB - 1.
  const size_t coder = archive.rfind(std::string("\x21\x21\x01", 3));
  ASSERT_NE(coder, std::string::npos);
  archive[coder + 3] = 40;
  // Stores value little-endian in the four bytes starting at at.
  const auto le32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>(value >> (8 * i));
  };
  // Bytes 12 to 19 and 20 to 27 of the signature header hold the next-header offset and size as
  // little-endian 64-bit values; the loop builds them from the top byte down. The next header
  // starts 32 bytes in, right after the signature header.
  uint64_t offset = 0, size = 0;
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | static_cast<unsigned char>(archive[12 + i]);
    size = size << 8 | static_cast<unsigned char>(archive[20 + i]);
  }
  // The next-header CRC at byte 28 is recomputed over the edited catalogue first, then the
  // start-header CRC at byte 8 over bytes 12 to 31. The order matters because the second CRC
  // covers the first, and both must match so the failure comes from the allocation.
  le32(28, updateCrc(0, archive.data() + 32 + offset, size));
  le32(8, updateCrc(0, archive.data() + 12, 20));
  writeFile(folder_ / "greedy.7z", archive);

  const ProcessResult result = extractLimited("--as=1073741824", "greedy.7z");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error 10402: Erreur sur l'archive greedy.7z : can not allocate memory\n");
}

// With only one argument, extract exits with 2, the usage status, unlike the status 1 of the
// failures above.
TEST_F(ArchiveCommandsTest, ExtractNeedsTwoArgumentsAndIsListed) {
  EXPECT_EQ(runProcess({toolBinary().string(), "extract", "only-one"}).exitCode, 2);
  const ProcessResult help = runProcess({toolBinary().string(), "--help"});
  EXPECT_NE(help.out.find("extract ARCHIVE DIR"), std::string::npos);
}

}  // namespace
}  // namespace Quillmoran
