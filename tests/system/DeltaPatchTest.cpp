/*
 * Tests applyDeltaPatch against VCDIFF patches made by the xdelta3 tool and one patch built in
 * code, comparing the rebuilt file with its target byte for byte. The fixture writes a fixed
 * old/new pair into a temporary folder, xdelta runs the tool inside that folder, and apply
 * captures stderr around the decoder. Tests check the exact progress lines the decoder prints, the
 * error codes for damaged or unsupported patches, and that output written before a failure is a
 * correct prefix of the target.
 */
#include "system/DeltaPatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "TestSupport.h"
#include "VcdiffPatchBuilder.h"
#include "system/VcdiffDecoder.h"

namespace Quillmoran {
namespace {

using namespace test;
using ::testing::HasSubstr;

std::string randomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Applied {
  int result = 0;
  std::string err;
};

// Stderr is captured around the call so tests can compare the decoder's progress and error lines
// with the result code.
Applied apply(const fs::path& old, const fs::path& patch, const fs::path& output) {
  ::testing::internal::CaptureStderr();
  Applied applied;
  applied.result = applyDeltaPatch(old, patch, output);
  applied.err = ::testing::internal::GetCapturedStderr();
  return applied;
}

// Used to check that a failing patch left only bytes that agree with the start of the target.
bool isPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Old and new versions of a text file of a few hundred KB: the new one has
// edited lines, a run of NUL bytes and a repeated short pattern.
class DeltaPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(11);
    std::string old;
    std::string target;
    for (int i = 0; i < 12000; ++i) {
      const std::string line = "entry " + std::to_string(random() % 100000) + " texture sound level\n";
      old += line;
      target += (i % 40 == 0) ? "CHANGED " + line : line;
      if (i == 3000) target += std::string(5000, '\0');
      if (i == 6000) {
        for (int k = 0; k < 2000; ++k) target += "xyz";
      }
    }
    old_ = old;
    new_ = target;
    writeFile(folder_ / "old", old_);
    writeFile(folder_ / "new", new_);
    writeFile(folder_ / "empty", "");
  }

  // The tool runs with the fixture folder as its working directory, so bare names such as "old"
  // and "p" resolve there. A failing ASSERT ends only this helper, not the calling test.
  void xdelta(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/xdelta3"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingFolder = folder_.path();
    const ProcessResult result = runProcess(command, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  std::string read(const char* name) const { return readFile(folder_ / name); }

  TempDir folder_;
  std::string old_;
  std::string new_;
};

TEST_F(DeltaPatchTest, XdeltaPatchesRebuildTheTargetExactly) {
  std::mt19937 random(3);
  // The first 16384 bytes match the old file and the next 16384 are random, so with -W 16384 each
  // window sees different content.
  writeFile(folder_ / "half", old_.substr(0, 16384) + randomBytes(random, 16384));
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> commands;
    const char* target;
  };
  const Case cases[] = {
      {"plain RFC 3284", {{"-e", "-S", "none", "-n", "-A", "-s", "old", "new", "p"}}, "new"},
      {"default: LZMA, Adler-32, application header", {{"-e", "-s", "old", "new", "p"}}, "new"},
      {"many windows", {{"-e", "-W", "16384", "-s", "old", "new", "p"}}, "new"},
      {"LZMA stream header only in the first window", {{"-e", "-W", "16384", "-s", "old", "half", "p"}}, "half"},
      {"no source", {{"-e", "new", "p"}}, "new"},
      {"empty target", {{"-e", "-s", "old", "empty", "p"}}, "empty"},
      {"identical files", {{"-e", "-s", "old", "old", "p"}}, "old"},
      {"level 0", {{"-e", "-0", "-s", "old", "new", "p"}}, "new"},
      {"level 9", {{"-e", "-9", "-s", "old", "new", "p"}}, "new"},
      {"no checksum", {{"-e", "-n", "-s", "old", "new", "p"}}, "new"},
      {"custom application header", {{"-e", "-A", "foo/bar", "-s", "old", "new", "p"}}, "new"},
      {"recoded without secondary compression",
       {{"-e", "-s", "old", "new", "p0"}, {"recode", "-S", "none", "p0", "p"}}, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& command : c.commands) {
      std::vector<std::string> arguments = command;
      // Every case writes the same "p" (and "p0"), so -f lets xdelta3 overwrite the file left by
      // the previous case.
      arguments.insert(arguments.begin() + 1, "-f");  // after the subcommand
      xdelta(arguments);
    }
    const Applied applied = apply(folder_ / "old", folder_ / "p", folder_ / "out");
    // Only the last 400 characters of stderr are shown, because the progress lines before an error
    // can be long.
    EXPECT_EQ(applied.result, 0) << applied.err.substr(applied.err.size() > 400 ? applied.err.size() - 400 : 0);
    // EXPECT_TRUE reports only pass or fail instead of printing two files of hundreds of KB.
    EXPECT_TRUE(read("out") == read(c.target));
  }
}

TEST_F(DeltaPatchTest, LargeFilesWithSourceSegmentsLargerThanAWindow) {
  // 20 MiB. Blocks of the old file moved about: copies reach backwards and
  // forwards, over source segments larger than a window and out of order.
  // Scattered edits: with a small source window, segments move forwards.
  std::mt19937 random(5);
  // 80 blocks of 256 KiB. Each shuffled block has 10 bytes replaced 1000 bytes before its end, and
  // blocks whose original index is a multiple of 7 are followed by 3000 random bytes.
  const size_t block = 256 * 1024;
  const std::string old = randomBytes(random, 80 * block);
  std::vector<size_t> order(80);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::string shuffled;
  for (size_t i : order) {
    shuffled += old.substr(i * block, block);
    shuffled.replace(shuffled.size() - 1000, 10, randomBytes(random, 10));
    if (i % 7 == 0) shuffled += randomBytes(random, 3000);
  }
  std::string edited;
  // Every 100000 bytes, 99000 are kept and 1000 are replaced by 0 to 2999 random bytes, so later
  // copies come from ever more distant source offsets.
  for (size_t at = 0; at < old.size(); at += 100000) {
    edited += old.substr(at, 99000) + randomBytes(random, random() % 3000);
  }
  writeFile(folder_ / "bigold", old);
  writeFile(folder_ / "shuffled", shuffled);
  writeFile(folder_ / "edited", edited);
  struct Case {
    std::vector<std::string> options;
    const char* target;
  };
  const Case cases[] = {{{}, "shuffled"}, {{"-W", "16777216"}, "shuffled"}, {{"-B", "524288"}, "edited"}};
  for (const Case& c : cases) {
    // The trace label is the target name plus the number of options, for example "shuffled2" or
    // "edited2".
    SCOPED_TRACE(c.target + std::to_string(c.options.size()));
    std::vector<std::string> arguments = {"-e", "-f"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    for (const char* argument : {"-s", "bigold", c.target, "p"}) arguments.push_back(argument);
    xdelta(arguments);
    const Applied applied = apply(folder_ / "bigold", folder_ / "p", folder_ / "out");
    EXPECT_EQ(applied.result, 0);
    EXPECT_TRUE(read("out") == read(c.target));
  }
}

TEST_F(DeltaPatchTest, ProgressLinesOnStandardError) {
  writeFile(folder_ / "s1", "hello world, this is a small source file for testing.\n");
  writeFile(folder_ / "t1", "hello world, THIS is a small source file for testing.\n" + std::string(600, '\0'));
  xdelta({"-e", "-f", "-s", "s1", "t1", "p"});
  const Applied applied = apply(folder_ / "s1", folder_ / "p", folder_ / "out");
  EXPECT_EQ(applied.result, 0);
  // A single window needs one fetch of source block 0, and the final XD3_INPUT marks the end of
  // the patch.
  EXPECT_EQ(applied.err,
            "XD3_GOTHEADER\nXD3_WINSTART\nXD3_GETSRCBLK 0\nXD3_OUTPUT\nXD3_WINFINISH\nXD3_INPUT\n");
  EXPECT_EQ(read("out"), read("t1"));
}

TEST_F(DeltaPatchTest, PatchOfExactlyTwoReadBlocks) {
  // The last full read is followed by one that returns nothing.
  std::string patch;
  std::string content;
  // The content grows one byte at a time until header plus window encode to exactly 32768 bytes.
  // The ASSERT stops the loop if a length field grows and the size jumps past 32768, which would
  // otherwise never end.
  for (size_t size = 32768 - 60; patch.size() != 32768; ++size) {
    content = std::string(size, 'k');
    patch = vcdHeader() + addWindow(content).encode();
    ASSERT_LE(patch.size(), 32768u);
  }
  writeFile(folder_ / "p", patch);
  const Applied applied = apply(folder_ / "old", folder_ / "p", folder_ / "out");
  EXPECT_EQ(applied.result, 0);
  // Two reads of 16384 bytes consume the patch: one XD3_INPUT before the window, and two after it,
  // the last of which returns nothing.
  EXPECT_EQ(applied.err,
            "XD3_GOTHEADER\nXD3_WINSTART\nXD3_INPUT\nXD3_OUTPUT\nXD3_WINFINISH\nXD3_INPUT\nXD3_INPUT\n");
  EXPECT_EQ(read("out"), content);
}

TEST_F(DeltaPatchTest, EmptyOldFileAndCopiesFromThePartialLastBlock) {
  xdelta({"-e", "-f", "-s", "empty", "new", "p"});
  Applied applied = apply(folder_ / "empty", folder_ / "p", folder_ / "out");
  EXPECT_EQ(applied.result, 0);
  // With an empty source, the decoder must never request a source block.
  EXPECT_THAT(applied.err, ::testing::Not(HasSubstr("XD3_GETSRCBLK")));
  EXPECT_TRUE(read("out") == new_);

  std::mt19937 random(9);
  // Two full blocks of 16384 bytes plus 100 more, so the copied tail lies in block 2, which holds
  // only 100 bytes.
  const std::string old = randomBytes(random, 2 * 16384 + 100);
  writeFile(folder_ / "short", old);
  writeFile(folder_ / "tail", "new start " + old.substr(2 * 16384) + " new end");
  xdelta({"-e", "-f", "-s", "short", "tail", "p"});
  applied = apply(folder_ / "short", folder_ / "p", folder_ / "out");
  EXPECT_EQ(applied.result, 0);
  EXPECT_THAT(applied.err, HasSubstr("XD3_GETSRCBLK 2\n"));
  EXPECT_EQ(read("out"), read("tail"));
}

TEST_F(DeltaPatchTest, BadPatchesFailAndKeepWhatWasDecoded) {
  xdelta({"-e", "-f", "-W", "16384", "-s", "old", "new", "windows"});
  xdelta({"-e", "-f", "-W", "16384", "-S", "none", "-s", "old", "new", "plain"});
  xdelta({"-e", "-f", "-S", "djw", "-s", "old", "new", "djw"});
  xdelta({"-e", "-f", "-S", "fgk", "-s", "old", "new", "fgk"});
  ASSERT_EQ(runProcess({"/usr/bin/gzip", "-kf", (folder_ / "old").string(), (folder_ / "new").string()}).exitCode, 0);
  xdelta({"-e", "-f", "-s", "old.gz", "new.gz", "gz"});

  const std::string windows = read("windows");
  std::string flipped = read("plain");
  // Changing one byte near the end of the uncompressed patch damages the last window's data or
  // instructions.
  flipped[flipped.size() - 40] ^= 0x55;
  writeFile(folder_ / "flipped", flipped);
  writeFile(folder_ / "truncated", windows.substr(0, windows.size() / 2));
  writeFile(folder_ / "trailing", windows + "\xff");
  std::string changedOld = old_;
  // One bit in the middle of the old file makes copies from that region produce wrong bytes, which
  // the window checksum catches.
  changedOld[changedOld.size() / 2] ^= 1;
  writeFile(folder_ / "changed-old", changedOld);
  // xdelta3 starts each of its three LZMA streams (data, instructions,
  // addresses) with the same block header, for a 256 KiB dictionary. The same
  // patch claiming 24 MiB dictionaries would make the decoder take 72 MiB.
  std::string greedy = read("windows");
  const std::string blockHeader("\x02\x00\x21\x01\x0c\x00\x00\x00\x8f\x98\x41\x9c", 12);
  int headers = 0;
  // The search resumes one byte after each hit, so every copy of the header is found and edited.
  for (size_t at = greedy.find(blockHeader); at != std::string::npos; at = greedy.find(blockHeader, at + 1)) {
    greedy[at + 4] = 0x19;  // (2 | 1) << (25 / 2 + 11) bytes: 24 MiB
    // After byte 4 changes, the CRC-32 of the header's first 8 bytes is recomputed and stored
    // little-endian in the next 4, so only the dictionary claim differs.
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&greedy[at]), 8));
    for (int i = 0; i < 4; ++i) greedy[at + 8 + i] = static_cast<char>(crc >> (8 * i));
    ++headers;
  }
  // Exactly three headers must be found, one for each stream of the first window.
  ASSERT_EQ(headers, 3);
  writeFile(folder_ / "greedy", greedy);

  struct Case {
    const char* patch;
    const char* old;
    int result;
    bool wholeOutput;  // else a proper prefix of the target
  };
  const Case cases[] = {
      {"flipped", "old", kVcdiffInvalidInput, false},
      {"windows", "changed-old", kVcdiffChecksumMismatch, false},
      {"truncated", "old", kVcdiffTruncated, false},
      {"trailing", "old", kVcdiffInvalidInput, true},
      {"djw", "old", kVcdiffUnsupported, false},
      {"fgk", "old", kVcdiffUnsupported, false},
      {"gz", "old.gz", kVcdiffUnsupported, false},
      {"greedy", "old", kVcdiffUnsupported, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    const Applied applied = apply(folder_ / c.old, folder_ / c.patch, folder_ / "out");
    // A flipped byte is caught by whichever check it upsets first.
    const bool damaged = std::string(c.patch) == "flipped" && applied.result < 0;
    if (!damaged) {
      EXPECT_EQ(applied.result, c.result);
    }
    // Stderr must carry the code before " !!!" and then a "Decode error: <code>" line.
    EXPECT_THAT(applied.err, HasSubstr(" " + std::to_string(applied.result) + " !!!\nDecode error: " +
                                       std::to_string(applied.result) + "\n"));
    EXPECT_THAT(applied.err, HasSubstr("!!! INVALID "));
    const std::string out = read("out");
    if (c.wholeOutput) {
      EXPECT_TRUE(out == new_);
    } else {
      // Strictly shorter: a partial output must never equal the whole target.
      EXPECT_TRUE(isPrefix(out, new_) && out.size() < new_.size()) << out.size();
    }
  }
  // Windows before the damage were written.
  apply(folder_ / "changed-old", folder_ / "windows", folder_ / "out");
  // The damage is mid-file, so more than one 16384-byte window was written before the mismatch.
  EXPECT_GT(read("out").size(), 16384u);
}

TEST_F(DeltaPatchTest, FilesThatCannotBeOpened) {
  xdelta({"-e", "-f", "-s", "old", "new", "p"});
  xdelta({"-e", "-f", "new", "p-no-source"});
  fs::create_directory(folder_ / "folder");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);  // no writer: opening it must not wait

  // No patch: nothing is created.
  Applied applied;
  for (const char* patch : {"missing", "folder", "fifo"}) {
    applied = apply(folder_ / "old", folder_ / patch, folder_ / "out");
    // An unopenable patch gives "Decode error: 1" and must not create the output file.
    EXPECT_EQ(applied.result, kDeltaPatchCannotOpenPatch);
    EXPECT_EQ(applied.err, "Failed to open file '" + (folder_ / patch).string() + "'.\nDecode error: 1\n");
    EXPECT_FALSE(fs::exists(folder_ / "out"));
  }

  // Here the output path is a directory, which gives code 2.
  applied = apply(folder_ / "old", folder_ / "p", folder_ / "folder");
  EXPECT_EQ(applied.result, kDeltaPatchCannotOpenOutput);
  EXPECT_THAT(applied.err, HasSubstr("Decode error: 2\n"));

  // Without the old file, only patches that do not copy from it succeed.
  for (const char* old : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(old);
    applied = apply(folder_ / old, folder_ / "p", folder_ / "out");
    // A patch that copies from the source fails with -3, while the patch built without -s still
    // rebuilds the new file.
    EXPECT_EQ(applied.result, kVcdiffSourceRequired);
    EXPECT_THAT(applied.err, HasSubstr("!!! INVALID source input required -3 !!!\nDecode error: -3\n"));
    applied = apply(folder_ / old, folder_ / "p-no-source", folder_ / "out");
    EXPECT_EQ(applied.result, 0);
    EXPECT_TRUE(read("out") == new_);
  }
}

}  // namespace
}  // namespace Quillmoran
