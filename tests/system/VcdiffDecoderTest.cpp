#include "system/VcdiffDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "VcdiffPatchBuilder.h"

namespace Quillmoran {
namespace {

using namespace test;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Decoded {
  int result = 0;
  std::string output;
  std::string message;
};

Decoded decodeAll(const std::string& patch, const std::string* old) {
  MemoryVcdiffSource source(old ? bytesOf(*old) : std::span<const uint8_t>());
  std::vector<uint8_t> target;
  Decoded decoded;
  decoded.result = decodeVcdiff(bytesOf(patch), old ? &source : nullptr, target, &decoded.message);
  decoded.output = textOf(target);
  return decoded;
}

// Feeds the patch in pieces of `piece` bytes and records every status.
Decoded decodeInPieces(const std::string& patch, const std::string* old, size_t piece,
                       std::vector<VcdiffStatus>* statuses = nullptr) {
  MemoryVcdiffSource source(old ? bytesOf(*old) : std::span<const uint8_t>());
  VcdiffDecoder decoder(old ? &source : nullptr);
  Decoded decoded;
  size_t offset = 0;
  while (true) {
    const size_t count = std::min(piece, patch.size() - offset);
    const bool last = offset + count == patch.size();
    decoder.setInput(reinterpret_cast<const uint8_t*>(patch.data()) + offset, count, last);
    offset += count;
    VcdiffStatus status;
    do {
      status = decoder.decode();
      if (statuses) statuses->push_back(status);
      if (status == VcdiffStatus::Output) {
        const auto window = decoder.output();
        decoded.output.append(reinterpret_cast<const char*>(window.data()), window.size());
      }
    } while (status != VcdiffStatus::NeedInput && status != VcdiffStatus::Error);
    if (status == VcdiffStatus::Error) {
      decoded.result = decoder.errorCode();
      decoded.message = decoder.errorMessage();
      return decoded;
    }
    if (last) return decoded;
  }
}

// The worked example: COPY 13 from 0; ADD 4; COPY 37 from 17; RUN 600 x 00;
// ADD 3; COPY 597 in HERE mode overlapping itself (period 3); ADD 4.
const std::string kSmallSource = "hello world, this is a small source file for testing.\n";
const std::string kSmallTarget = "hello world, THIS is a small source file for testing.\n" +
                                 std::string(600, '\0') + [] {
                                   std::string abc;
                                   for (int i = 0; i < 200; ++i) abc += "abc";
                                   return abc;
                                 }() + "end\n";
const std::string kSmallPatch(
    "\xd6\xc3\xc4\x00\x04\x07t1//s1/"
    "\x05\x36\x00\x25\x89\x6a\x00\x0c\x0c\x03\x98\x1c\xf9\xb6"
    "THIS\x00"
    "abcend\n"
    "\x1d\x05\x13\x25\x00\x84\x58\x04\x23\x84\x55\x05"
    "\x00\x11\x03",
    54);

TEST(VcdiffDecoderTest, DecodesTheWorkedExampleWhateverTheInputPieces) {
  ASSERT_EQ(kSmallTarget.size(), 1258u);
  for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(53), size_t(54), size_t(4096)}) {
    std::vector<VcdiffStatus> statuses;
    const Decoded decoded = decodeInPieces(kSmallPatch, &kSmallSource, piece, &statuses);
    EXPECT_EQ(decoded.result, 0) << piece << ": " << decoded.message;
    EXPECT_EQ(decoded.output, kSmallTarget) << piece;
    std::vector<VcdiffStatus> steps;
    for (VcdiffStatus status : statuses) {
      if (status != VcdiffStatus::NeedInput) steps.push_back(status);
    }
    EXPECT_EQ(steps, (std::vector<VcdiffStatus>{VcdiffStatus::GotHeader, VcdiffStatus::WindowStart,
                                                VcdiffStatus::Output, VcdiffStatus::WindowFinish}))
        << piece;
    EXPECT_EQ(statuses.back(), VcdiffStatus::NeedInput);
  }
}

TEST(VcdiffDecoderTest, EveryAddressModeAndDoubleInstruction) {
  const std::string old = "0123456789";
  VcdWindow window;
  window.indicator = 0x01;
  window.segmentLength = old.size();
  window.data = "XYz";
  window.instructions = std::string(
      "\x14"        // COPY 4, SELF mode: address 0
      "\xbb"        // ADD 1 + COPY 4, first NEAR slot: 0 + 3
      "\xfd"        // COPY 4, first SAME block, byte 3; then ADD 1
      "\x25"        // COPY 5, HERE mode: 24 - 14 = 10, the window's first byte
      "\x13\x14"    // COPY of size 20, SELF mode, address 27: overlaps itself
      "\x00\x03",   // RUN 3
      8);
  window.addresses = std::string("\x00\x03\x03\x0e\x1b", 5);
  std::string expected = "0123X34563456Y0123X";
  for (int i = 0; i < 10; ++i) expected += "3X";
  expected += "zzz";
  window.targetLength = expected.size();
  window.checksum = adler32Of(expected);
  const Decoded decoded = decodeAll(vcdHeader() + window.encode(), &old);
  EXPECT_EQ(decoded.result, 0) << decoded.message;
  EXPECT_EQ(decoded.output, expected);
}

TEST(VcdiffDecoderTest, WindowsUpTo16MiBAndIntegersOfFiveBytes) {
  // RUN of 16 MiB: the target length takes four bytes, the largest window allowed.
  for (uint64_t length : {uint64_t(259483), uint64_t(16777216), uint64_t(16777217)}) {
    VcdWindow window;
    window.targetLength = length;
    window.data = "q";
    window.instructions = std::string(1, '\0') + vcdInteger(length);  // RUN, explicit size
    const std::string patch = vcdHeader() + window.encode();
    const Decoded decoded = decodeAll(patch, nullptr);
    if (length <= 16777216) {
      EXPECT_EQ(decoded.result, 0) << length << ": " << decoded.message;
      EXPECT_EQ(decoded.output, std::string(length, 'q'));
    } else {
      EXPECT_EQ(decoded.result, kVcdiffInvalidInput) << length;
      EXPECT_TRUE(decoded.output.empty());
    }
  }
  EXPECT_EQ(vcdInteger(259483), std::string("\x8f\xeb\x1b", 3));
}

TEST(VcdiffDecoderTest, AcceptsWhatXdelta3Accepts) {
  struct Case {
    const char* name;
    std::string patch;
    std::string output;
  };
  VcdWindow empty;
  empty.checksum = 1;
  VcdWindow zeroAdd = addWindow("abcd");
  zeroAdd.instructions = std::string("\x01\x00\x05", 3);  // ADD 0, then ADD 4
  const Case cases[] = {
      {"empty target", vcdHeader(0x04, "\x04new/") + empty.encode(), ""},
      {"empty window between two", vcdHeader() + addWindow("ab").encode() + empty.encode() + addWindow("cd").encode(),
       "abcd"},
      {"no checksum", vcdHeader() + addWindow("abcd", false).encode(), "abcd"},
      {"zero-size instruction", vcdHeader() + zeroAdd.encode(), "abcd"},
      {"opaque application header", vcdHeader(0x04, "\x03xyz") + addWindow("abcd").encode(), "abcd"},
      {"empty application header", vcdHeader(0x04, std::string(1, '\0')) + addWindow("abcd").encode(), "abcd"},
      // Written with xdelta3 -e -A: fields that name no external compressor.
      {"custom application header", vcdHeader(0x04, "\x07" "foo/bar") + addWindow("abcd").encode(), "abcd"},
      {"custom header of four fields", vcdHeader(0x04, "\x09" "a/GZ/b/xz") + addWindow("abcd").encode(), "abcd"},
      {"custom header of three fields", vcdHeader(0x04, "\x05" "a/G/b") + addWindow("abcd").encode(), "abcd"},
  };
  for (const Case& c : cases) {
    const Decoded decoded = decodeAll(c.patch, nullptr);
    EXPECT_EQ(decoded.result, 0) << c.name << ": " << decoded.message;
    EXPECT_EQ(decoded.output, c.output) << c.name;
  }
}

TEST(VcdiffDecoderTest, RefusesDamagedAndUnsupportedPatches) {
  const std::string old = "0123456789";
  const std::string good = addWindow("abcd").encode();
  auto copyWindow = [&](uint64_t segmentLength, uint64_t segmentPosition, const std::string& address,
                        uint64_t size) {
    VcdWindow window;
    window.indicator = 0x01;
    window.segmentLength = segmentLength;
    window.segmentPosition = segmentPosition;
    window.targetLength = size;
    window.instructions = "\x13" + vcdInteger(size);  // COPY, SELF mode, explicit size
    window.addresses = address;
    return window;
  };
  VcdWindow sourceAndTarget = copyWindow(4, 0, std::string(1, '\0'), 4);
  sourceAndTarget.indicator = 0x03;
  VcdWindow targetWindow = copyWindow(4, 0, std::string(1, '\0'), 4);
  targetWindow.indicator = 0x02;
  VcdWindow badIndicator = addWindow("abcd");
  badIndicator.indicator = 0x08;
  VcdWindow badLength = addWindow("abcd");
  badLength.deltaLength = 20;
  VcdWindow compressedWithoutCompressor = addWindow("abcd");
  compressedWithoutCompressor.deltaIndicator = 0x01;
  VcdWindow badDeltaIndicator = addWindow("abcd");
  badDeltaIndicator.deltaIndicator = 0x08;
  VcdWindow badChecksum = addWindow("abcd");
  badChecksum.checksum = adler32Of("abce");
  VcdWindow leftoverData = addWindow("abcd");
  leftoverData.data += "e";
  VcdWindow shortTarget = addWindow("abcd");
  shortTarget.targetLength = 5;
  VcdWindow overrun = addWindow("abcd");
  overrun.targetLength = 3;
  VcdWindow hugeSize = addWindow("abcd");
  hugeSize.instructions = std::string("\x01\x90\x80\x80\x80\x00", 6);  // 2^32: too big for 32 bits
  VcdWindow leftoverAddress = addWindow("abcd");
  leftoverAddress.addresses = "\x01";
  // Valid, but 100 KiB of output from 300 KiB of sections: 100,000 empty
  // additions ahead of the real one. xdelta3 never writes such a window.
  VcdWindow padded = addWindow(std::string(102400, 'p'));
  for (int i = 0; i < 100000; ++i) padded.instructions.insert(0, std::string("\x01\x00", 2));

  struct Case {
    const char* name;
    std::string patch;
    int result;
    bool withSource = true;
  };
  const Case cases[] = {
      {"not VCDIFF", "PK\x03\x04 not a patch", kVcdiffInvalidInput},
      {"version 1", std::string("\xD6\xC3\xC4\x01\x00", 5) + good, kVcdiffInvalidInput},
      {"unknown header bit", vcdHeader(0x08) + good, kVcdiffInvalidInput},
      {"custom code table", vcdHeader(0x02, std::string("\x03\x04\x03\x00", 4)) + good, kVcdiffUnsupported},
      {"DJW", vcdHeader(0x01, "\x01") + good, kVcdiffUnsupported},
      {"FGK", vcdHeader(0x01, "\x10") + good, kVcdiffUnsupported},
      {"unknown compressor", vcdHeader(0x01, "\x07") + good, kVcdiffInvalidInput},
      {"external compression", vcdHeader(0x04, "\x11new.gz/G/old.gz/G") + good, kVcdiffUnsupported},
      {"external compression, no source", vcdHeader(0x04, "\x08new.xz/Y") + good, kVcdiffUnsupported},
      {"external compression of the source", vcdHeader(0x04, "\x0anew//old/B") + good, kVcdiffUnsupported},
      {"source and target", vcdHeader() + sourceAndTarget.encode(), kVcdiffInvalidInput},
      {"VCD_TARGET", vcdHeader() + targetWindow.encode(), kVcdiffUnsupported},
      {"unknown window bit", vcdHeader() + badIndicator.encode(), kVcdiffInvalidInput},
      {"wrong delta length", vcdHeader() + badLength.encode(), kVcdiffInvalidInput},
      {"compressed, no compressor", vcdHeader() + compressedWithoutCompressor.encode(), kVcdiffInvalidInput},
      {"unknown delta bit", vcdHeader(0x01, "\x02") + badDeltaIndicator.encode(), kVcdiffInvalidInput},
      {"checksum mismatch", vcdHeader() + badChecksum.encode(), kVcdiffChecksumMismatch},
      {"data left over", vcdHeader() + leftoverData.encode(), kVcdiffInvalidInput},
      {"address left over", vcdHeader() + leftoverAddress.encode(), kVcdiffInvalidInput},
      {"target shorter than stated", vcdHeader() + shortTarget.encode(), kVcdiffInvalidInput},
      {"instructions overrun the window", vcdHeader() + overrun.encode(), kVcdiffInvalidInput},
      {"size beyond 32 bits", vcdHeader() + hugeSize.encode(), kVcdiffInvalidInput},
      {"sections far larger than their window", vcdHeader() + padded.encode(), kVcdiffInvalidInput},
      {"copy from source into target", vcdHeader() + copyWindow(4, 0, std::string(1, '\x02'), 4).encode(),
       kVcdiffInvalidInput},
      {"copy address ahead", vcdHeader() + copyWindow(4, 0, std::string(1, '\x05'), 4).encode(),
       kVcdiffInvalidInput},
      {"copy beyond the old file", vcdHeader() + copyWindow(4, 8, std::string(1, '\0'), 4).encode(),
       kVcdiffSourceTooShort},
      {"segment far beyond the old file", vcdHeader() + copyWindow(4, uint64_t(1) << 40, std::string(1, '\0'), 4).encode(),
       kVcdiffSourceTooShort},
      {"no old file", vcdHeader() + copyWindow(4, 0, std::string(1, '\0'), 4).encode(), kVcdiffSourceRequired,
       false},
      {"empty input", "", kVcdiffTruncated},
      {"header only", vcdHeader(0x04, "\x04new/"), kVcdiffTruncated},
      {"cut inside the header", vcdHeader(0x04, "\x04ne"), kVcdiffTruncated},
      {"cut inside a window", vcdHeader() + good.substr(0, good.size() - 1), kVcdiffTruncated},
      {"trailing byte", vcdHeader() + good + "\xff", kVcdiffInvalidInput},
      {"trailing partial window", vcdHeader() + good + good.substr(0, 3), kVcdiffTruncated},
  };
  for (const Case& c : cases) {
    const Decoded decoded = decodeAll(c.patch, c.withSource ? &old : nullptr);
    EXPECT_EQ(decoded.result, c.result) << c.name << ": " << decoded.message;
    EXPECT_FALSE(decoded.message.empty()) << c.name;
    // Split input must reach the same verdict.
    EXPECT_EQ(decodeInPieces(c.patch, c.withSource ? &old : nullptr, 1).result, c.result) << c.name;
  }
  // Windows decoded before the failure stay decoded.
  EXPECT_EQ(decodeAll(vcdHeader() + good + "\xff", nullptr).output, "abcd");
  EXPECT_EQ(decodeAll(vcdHeader() + good + badChecksum.encode(), nullptr).output, "abcd");
}

// More copies from the old file than the decoder gathers before serving them,
// mixed with copies within the window that read what the former produce.
TEST(VcdiffDecoderTest, ManyScatteredCopiesInOneWindow) {
  std::mt19937 random(17);
  std::string old(3 << 20, '\0');
  for (char& c : old) c = static_cast<char>(random());
  VcdWindow window;
  window.indicator = 0x01;
  window.segmentLength = old.size();
  std::string expected;
  for (int i = 0; i < 400000; ++i) {
    if (i % 5 == 4) {
      // COPY 6 in HERE mode from 2 bytes back: overlaps itself.
      const uint64_t from = expected.size() - 2;
      window.instructions += static_cast<char>(20 + 16 + 2);
      window.addresses += vcdInteger(expected.size() - from);
      for (int k = 0; k < 6; ++k) expected += expected[from + k];
    } else {
      // COPY 4 from anywhere in the old file, SELF mode; now and then a long one.
      const uint32_t size = i % 10000 == 0 ? 70000 : 4;
      const uint64_t address = random() % (old.size() - size);
      window.instructions += size == 4 ? std::string(1, 20) : "\x13" + vcdInteger(size);
      window.addresses += vcdInteger(address);
      expected += old.substr(address, size);
    }
  }
  window.targetLength = expected.size();
  window.checksum = adler32Of(expected);
  ASSERT_LE(expected.size(), 16777216u);
  Decoded decoded = decodeAll(vcdHeader() + window.encode(), &old);
  EXPECT_EQ(decoded.result, 0) << decoded.message;
  EXPECT_TRUE(decoded.output == expected);

  // A few short copies far apart, each read on its own.
  VcdWindow sparse;
  sparse.indicator = 0x01;
  sparse.segmentLength = old.size();
  std::string few;
  for (uint64_t address : {999990, 0, 500000, 2500000}) {
    sparse.instructions += static_cast<char>(20);
    sparse.addresses += vcdInteger(address);
    few += old.substr(address, 4);
  }
  sparse.targetLength = few.size();
  decoded = decodeAll(vcdHeader() + sparse.encode(), &old);
  EXPECT_EQ(decoded.result, 0) << decoded.message;
  EXPECT_EQ(decoded.output, few);
}

// Real patches: every split of the input must decode to the same bytes, the
// LZMA sections included.
TEST(VcdiffDecoderTest, XdeltaPatchesDecodeFromPiecesOfAnySize) {
  TempDir folder;
  std::mt19937 random(7);
  std::string old;
  for (int i = 0; i < 20000; ++i) old += "line " + std::to_string(random() % 5000) + " of the old file\n";
  std::string target = old.substr(0, 150000) + std::string(3000, '\0') + old.substr(100000);
  for (size_t i = 0; i < target.size(); i += 997) target[i] = static_cast<char>('A' + random() % 26);
  writeFile(folder / "old", old);
  writeFile(folder / "new", target);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-W", "16384"}, {"-S", "none", "-n", "-A"}}) {
    std::vector<std::string> command = {"/usr/bin/xdelta3", "-e", "-f"};
    command.insert(command.end(), options.begin(), options.end());
    for (const char* argument : {"-s", "old", "new", "patch"}) command.push_back(argument);
    ProcessOptions inFolder;
    inFolder.workingFolder = folder.path();
    ASSERT_EQ(runProcess(command, inFolder).exitCode, 0);
    const std::string patch = readFile(folder / "patch");
    for (size_t piece : {size_t(1), size_t(333), size_t(16384), patch.size()}) {
      const Decoded decoded = decodeInPieces(patch, &old, piece);
      EXPECT_EQ(decoded.result, 0) << piece << ": " << decoded.message;
      EXPECT_TRUE(decoded.output == target) << "piece " << piece << ", options " << options.size();
    }
  }
}

}  // namespace
}  // namespace Quillmoran
