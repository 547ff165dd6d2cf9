#include "system/SevenZipCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "SevenZipBuilder.h"
#include "TestSupport.h"
#include "platform/ReadOnlyFile.h"

namespace Quillmoran {
namespace {

using namespace test;
namespace id = sevenZipMethod;
using Verdict = SevenZipCatalogue::Verdict;

SevenZipCatalogue catalogueOf(const fs::path& archive) {
  platform::ReadOnlyFile file;
  EXPECT_TRUE(file.open(archive)) << archive;
  return readSevenZipCatalogue(file);
}

// Each folder's methods, sorted: the order of coders within a folder is the
// format's business, not this reader's.
std::vector<std::vector<uint64_t>> sortedMethods(const SevenZipCatalogue& catalogue) {
  std::vector<std::vector<uint64_t>> folders = catalogue.folderMethods;
  for (auto& methods : folders) std::sort(methods.begin(), methods.end());
  std::sort(folders.begin(), folders.end());
  return folders;
}

class SevenZipCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source_ / "bin");
    std::mt19937 random(11);
    std::string data(100000, '\0');
    for (char& c : data) c = static_cast<char>(random() % 16);
    writeFile(source_ / "data.bin", data);
    writeFile(source_ / "notes.txt", "some words and some more words\n");
    std::string executable = readFile(toolBinary());
    executable.resize(200000);
    writeFile(source_ / "bin" / "Harrowfell.exe", executable);
  }

  fs::path make(const std::vector<std::string>& switches) {
    const fs::path archive = folder_ / ("archive" + std::to_string(++made_) + ".7z");
    std::vector<std::string> argv = {"/usr/bin/7zz", "a", "-bd", "-y"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(archive.string());
    argv.push_back(".");
    ProcessOptions options;
    options.workingFolder = source_;
    EXPECT_EQ(runProcess(argv, options).exitCode, 0);
    return archive;
  }

  TempDir folder_;
  fs::path source_ = folder_ / "source";
  int made_ = 0;
};

TEST_F(SevenZipCatalogueTest, ReadsTheMethodsOfEveryFolder) {
  using Folders = std::vector<std::vector<uint64_t>>;
  struct Case {
    std::vector<std::string> switches;
    Folders folders;
  } cases[] = {
      {{}, {{id::kLzma2}, {id::kBcj, id::kLzma2}}},
      {{"-mhc=off"}, {{id::kLzma2}, {id::kBcj, id::kLzma2}}},
      {{"-m0=PPMd"}, {{id::kPpmd}, {id::kPpmd, id::kBcj}}},
      {{"-m0=LZMA", "-mf=ARMT"}, {{id::kLzma, id::kArmThumb}}},
      {{"-mf=BCJ2"}, {{id::kLzma, id::kLzma, id::kLzma2, id::kBcj2}}},
      {{"-ms=off", "-m0=Copy", "-mf=off"}, {{id::kCopy}, {id::kCopy}, {id::kCopy}}},
      {{"-pSecret"}, {{id::kLzma2, id::kAes}, {id::kBcj, id::kLzma2, id::kAes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "default" : c.switches.front());
    const SevenZipCatalogue catalogue = catalogueOf(make(c.switches));
    EXPECT_EQ(catalogue.verdict, Verdict::Readable);
    Folders expected = c.folders;
    for (auto& methods : expected) std::sort(methods.begin(), methods.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedMethods(catalogue), expected);
  }
}

TEST_F(SevenZipCatalogueTest, ArchivesWithoutDataHaveNoFolders) {
  fs::remove_all(source_);
  fs::create_directories(source_ / "only" / "folders");
  writeFile(source_ / "only" / "empty file", "");
  const SevenZipCatalogue catalogue = catalogueOf(make({}));
  EXPECT_EQ(catalogue.verdict, Verdict::Readable);
  EXPECT_TRUE(catalogue.folderMethods.empty());
}

TEST_F(SevenZipCatalogueTest, DamageIsToldApartAndNeverCrashes) {
  const std::string good = readFile(make({}));
  const std::string encrypted = readFile(make({"-mhc=off", "-pSecret", "-mhe=on"}));
  writeFile(folder_ / "bad.7z", "not a 7z archive at all, just words");
  EXPECT_EQ(catalogueOf(folder_ / "bad.7z").verdict, Verdict::NotSevenZip);
  writeFile(folder_ / "bad.7z", encrypted);
  EXPECT_EQ(catalogueOf(folder_ / "bad.7z").verdict, Verdict::Unsupported);

  std::string flipped = good;
  flipped[9] = static_cast<char>(flipped[9] ^ 1);
  writeFile(folder_ / "bad.7z", flipped);
  EXPECT_EQ(catalogueOf(folder_ / "bad.7z").verdict, Verdict::ChecksumMismatch);

  // Cuts everywhere, and every byte of the catalogue's end damaged: a folder
  // list only ever comes out unharmed.
  writeFile(folder_ / "good.7z", good);
  const auto expected = sortedMethods(catalogueOf(folder_ / "good.7z"));
  ASSERT_EQ(expected.size(), 2u);
  std::mt19937 random(3);
  for (const std::string& archive : {good, encrypted}) {
    for (size_t cut = 0; cut < archive.size(); cut += 1 + archive.size() / 97) {
      writeFile(folder_ / "bad.7z", archive.substr(0, cut));
      EXPECT_EQ(catalogueOf(folder_ / "bad.7z").verdict, cut > 0 ? Verdict::Truncated : Verdict::NotSevenZip)
          << cut;
    }
    for (size_t at = archive.size() > 300 ? archive.size() - 300 : 0; at < archive.size(); ++at) {
      std::string damaged = archive;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
      writeFile(folder_ / "bad.7z", damaged);
      const SevenZipCatalogue catalogue = catalogueOf(folder_ / "bad.7z");
      if (catalogue.verdict == Verdict::Readable) {
        EXPECT_EQ(sortedMethods(catalogue), expected) << at;
      } else {
        EXPECT_TRUE(catalogue.folderMethods.empty() && catalogue.names.empty()) << at;
      }
    }
  }
}

// The decoder allocates for every entry, folder and stream an archive
// declares before it reads them; a few hundred bytes of packed catalogue can
// declare millions.
TEST_F(SevenZipCatalogueTest, CountsAndSizesAboveTheBoundsAreRefused) {
  const auto files = [](uint64_t count) {
    return std::string("\x01\x05", 2) + sevenZipNumber(count) + std::string(2, '\0');
  };
  // One copied folder of no bytes holding `count` files.
  const auto streams = [](uint64_t count) {
    return std::string("\x01\x04\x06\x00\x01\x09\x00\x00\x07\x0b\x01\x00\x01\x01\x00\x0c\x00\x00\x08\x0d", 20) +
           sevenZipNumber(count) + std::string(3, '\0');
  };
  const auto folders = [](uint64_t count) {
    return std::string("\x01\x04\x07\x0b", 4) + sevenZipNumber(count) + std::string(4, '\0');
  };
  struct Case {
    const char* what;
    std::string archive;
    Verdict verdict;
  } cases[] = {
      {"three files", sevenZipWithCatalogue(files(3)), Verdict::Readable},
      {"the most files", sevenZipWithCatalogue(files(sevenZipLimit::kEntries)), Verdict::Readable},
      {"one file more", sevenZipWithCatalogue(files(sevenZipLimit::kEntries + 1)), Verdict::TooLarge},
      {"ten million files", sevenZipWithCatalogue(files(10000000)), Verdict::TooLarge},
      {"ten million files in a folder", sevenZipWithCatalogue(streams(10000000)), Verdict::TooLarge},
      {"ten million folders", sevenZipWithCatalogue(folders(10000000)), Verdict::TooLarge},
      {"a catalogue unpacking to 65 MiB", sevenZipWithCatalogue(files(3), uint64_t(65) << 20), Verdict::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder_ / "made.7z", c.archive);
    const SevenZipCatalogue catalogue = catalogueOf(folder_ / "made.7z");
    EXPECT_EQ(catalogue.verdict, c.verdict);
  }
}

}  // namespace
}  // namespace Quillmoran
