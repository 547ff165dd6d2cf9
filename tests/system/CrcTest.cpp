/*
 * Checks that fileCrc matches zlib's crc32 over sizes around the read, chunk and round boundaries.
 * It also checks that unreadable paths give 0 and one stderr line, and that parseHexCrc accepts
 * any text.
 */
#include "system/Crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

TEST(CrcTest, FileChecksumsAreTheStandardCrc32) {
  TempDir folder;
  writeFile(folder / "check", "123456789");
  // 0xCBF43926 is the standard CRC-32 check value of "123456789", and the CRC-32 of no bytes is 0.
  EXPECT_EQ(fileCrc(folder / "check"), 0xCBF43926u);
  writeFile(folder / "empty", "");
  EXPECT_EQ(fileCrc(folder / "empty"), 0u);

  // Sizes around the read block, and (from 16 MiB on, read by two threads in
  // rounds of 32 chunks of 1 MiB) around the chunk and round boundaries,
  // compared with zlib's value.
  std::mt19937 random(42);
  constexpr size_t kMiB = 1 << 20;
  // With rounds of 32 chunks of 1 MiB, 32 MiB is exactly one round, 32 MiB + 1 opens a second
  // round with one byte, and 41 MiB + 12345 ends mid-round and mid-chunk.
  for (size_t size : {size_t(1), size_t(262143), size_t(262144), size_t(262145), size_t(3000001),
                      16 * kMiB - 1, 16 * kMiB, 32 * kMiB, 32 * kMiB + 1, 41 * kMiB + 12345}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    writeFile(folder / "data", data);
    const auto expected = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    EXPECT_EQ(fileCrc(folder / "data"), expected) << size;
    EXPECT_TRUE(checkFileCrc(folder / "data", expected));
    EXPECT_FALSE(checkFileCrc(folder / "data", expected ^ 1));
  }
}

TEST(CrcTest, UnreadableFilesGiveZeroAndALineOnStandardError) {
  TempDir folder;
  for (const fs::path& path : {folder / "missing", folder.path()}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fileCrc(path), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to open file '" + path.string() + "'.\n");
  }
  ::testing::internal::CaptureStderr();
  // A failed read yields 0, so a missing file checks as matching an expected 0, while readFileCrc
  // reports the failure by returning false.
  EXPECT_TRUE(checkFileCrc(folder / "missing", 0));
  uint32_t crc = 1;
  EXPECT_FALSE(readFileCrc(folder / "missing", crc));
  ::testing::internal::GetCapturedStderr();
}

TEST(CrcTest, ParseHexCrcReadsAnyText) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"cbf43926", 0xCBF43926u}, {"CBF43926", 0xCBF43926u}, {"00000000", 0},
      {"12g4", 0x1204u},         {"", 0},                   {"1cbf43926", 0xCBF43926u},
      {"0000000a", 0xAu},        {"ffffffff", 0xFFFFFFFFu}, {" 1", 1},
  };
  // A non-hex character counts as a zero digit ("12g4" gives 0x1204, " 1" gives 1), and past eight
  // digits the earliest shift out, so "1cbf43926" gives 0xCBF43926.
  for (const Case& c : cases) EXPECT_EQ(parseHexCrc(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace Quillmoran
