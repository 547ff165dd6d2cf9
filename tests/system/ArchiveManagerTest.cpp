/*
 * Tests ArchiveManager::extract on archives made by the real 7zz and bsdtar, and on hand-built
 * ones from SevenZipBuilder. Each test runs in a fresh TempDir that becomes the current folder, so
 * logText reads the logs.log found there. extractCapturing calls extract with standard output
 * captured and turns a thrown ErrorContainer into a Raised copy. Tests then compare the output
 * tree with the source tree, the printed entry lines, and the error code, which packs category,
 * subcode and detail. The last test checks decoderFailureStatus, which maps libarchive failures
 * onto those detail values.
 */
#include "system/ArchiveManager.h"

#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "SevenZipBuilder.h"
#include "TestSupport.h"
#include "base/ErrorContainer.h"
#include "system/SevenZipExtractor.h"

namespace Quillmoran {
namespace {

using namespace test;

// Deterministic content: incompressible bytes, or text made of a small
// vocabulary so that every method has real work to do.
std::string randomBytes(size_t size, unsigned seed) {
  // mt19937 output spreads over every byte value, so compressors gain almost nothing on these
  // bytes.
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Words from an eleven-word list, with a sentence end after about one word in twelve; the text
// compresses well.
std::string someText(size_t size, unsigned seed) {
  static const char* const words[] = {"harrowfell", "launcher", "update", "package", "the",
                                      "game", "folder", "patch", "of", "and", "file"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    text += (random() % 12 == 0) ? ".\n" : " ";
  }
  text.resize(size);
  return text;
}

// The beginning of a real executable; 7zz picks its branch filter by the
// file's extension.
std::string executableBytes(size_t size) {
  // Keeps the first size bytes of the built tool, or all of it if the tool is shorter.
  std::string data = readFile(toolBinary());
  data.resize(std::min(size, data.size()));
  return data;
}

// A nonzero exit fails the test, printing argv[0], argv[1] and both outputs; every caller passes
// at least two arguments.
std::string run(const std::vector<std::string>& argv, const fs::path& folder = {}) {
  ProcessOptions options;
  options.workingFolder = folder;
  const ProcessResult result = runProcess(argv, options);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << " " << argv[1] << ": " << result.out << result.err;
  return result.out;
}

// Makes an archive of the content of `source` with the real 7zz.
void make7z(const fs::path& source, const fs::path& archive, const std::vector<std::string>& switches = {}) {
  // -bd hides the progress indicator and -y answers yes to prompts. Archiving "." from inside
  // source keeps the stored names relative to it.
  std::vector<std::string> argv = {"/usr/bin/7zz", "a", "-bd", "-y"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  argv.push_back(archive.string());
  argv.push_back(".");
  run(argv, source);
}

std::string methodsOf(const fs::path& archive) {
  std::string methods;
  // -slt prints a "Method = " line for each entry. The password lets the listing open archives
  // whose headers are encrypted.
  std::istringstream listing(run({"/usr/bin/7zz", "l", "-slt", "-pSecret", archive.string()}));
  for (std::string line; std::getline(listing, line);) {
    // Every Method value is joined with "; ", so searching for a method name matches it in any
    // entry.
    if (line.rfind("Method = ", 0) == 0) methods += line.substr(9) + "; ";
  }
  return methods;
}

// Every file below `root`, by relative path, with its content.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // fs::relative gives names with the platform separator, which is '/' on POSIX; the expected
    // folder names below rely on this.
    if (item.is_regular_file()) files[fs::relative(item.path(), root).string()] = readFile(item.path());
  }
  return files;
}

std::set<std::string> foldersBelow(const fs::path& root) {
  std::set<std::string> folders;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_directory()) folders.insert(fs::relative(item.path(), root).string());
  }
  return folders;
}

// A relative path, so it reads the log in the TempDir made current by SetUp.
std::string logText() { return readFile("logs.log"); }

// What an extraction raised, taken field by field: a copy of an
// ErrorContainer keeps no text.
struct Raised {
  bool raised = false;
  int32_t category = 0, subcode = 0, detail = 0;
  std::string text;
  // Packs the fields into the five-digit form; for example, 1, 4, 3 gives 10000 + 400 + 3 = 10403.
  int32_t code() const { return category * 10000 + subcode * 100 + detail; }
};

struct Outcome {
  bool returned = false;  // what extract returned, when it returned
  Raised error;
  std::string printed;    // its standard output
};

// extract prints one line per entry. Flushing before GetCapturedStdout puts any buffered lines
// into the capture.
Outcome extractCapturing(const fs::path& archive, const fs::path& output) {
  Outcome outcome;
  ::testing::internal::CaptureStdout();
  try {
    outcome.returned = ArchiveManager::extract(archive.string(), output.string());
  } catch (const ErrorContainer& error) {
    outcome.error = {true, error.category, error.subcode, error.detail, error.text};
  }
  std::fflush(stdout);
  outcome.printed = ::testing::internal::GetCapturedStdout();
  return outcome;
}

class ArchiveManagerTest : public ::testing::Test {
 protected:
  // Running in the temporary folder puts logs.log there. TearDown restores the old folder before
  // TempDir's destructor removes this one, because members are destroyed after TearDown.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    fs::create_directories(source_);
    fs::create_directories(output_);
  }
  void TearDown() override { fs::current_path(previous_); }

  // A small game update: folders, nested and empty folders, blank and UTF-8
  // names, an empty file, text, incompressible data and an executable.
  void writeStandardTree(bool withExecutable = true) {
    fs::create_directories(source_ / "data" / "maps" / "north");
    fs::create_directories(source_ / "data" / "empty" / "still empty");
    fs::create_directories(source_ / "empty top");
    writeFile(source_ / "readme.txt", someText(70000, 1));
    writeFile(source_ / "data" / "maps" / "north" / "tiles.bin", randomBytes(300000, 2));
    writeFile(source_ / "data" / "maps" / "north" / "names.txt", someText(120000, 3));
    writeFile(source_ / "data" / "with blank.txt", "blank in the name\n");
    writeFile(source_ / "data" / " leading and trailing ", "blanks around\n");
    writeFile(source_ / "Ünïcødé 文件.txt", "utf-8 name\n");
    // Decomposed: "e" and a combining accent, as some systems write names.
    writeFile(source_ / "data" / "cafe\xcc\x81 decomposed.txt", "nfd name\n");
    writeFile(source_ / "data" / "empty.dat", "");
    if (withExecutable) putExecutable();
  }

  void putExecutable() {
    fs::create_directories(source_ / "bin");
    writeFile(source_ / "bin" / "Harrowfell.exe", executableBytes(400000));
  }

  Raised extractFailure(const fs::path& archive) {
    const Outcome outcome = extractCapturing(archive, output_);
    EXPECT_TRUE(outcome.error.raised) << "extraction of " << archive << " did not fail";
    return outcome.error;
  }

  TempDir folder_;
  fs::path previous_;
  // Initialized from folder_, which must stay declared before these two members so that it is
  // built first.
  fs::path source_ = folder_ / "source";
  fs::path output_ = folder_ / "output";
};

TEST_F(ArchiveManagerTest, ExtractsEveryFileOfADefaultArchive) {
  writeStandardTree();
  make7z(source_, folder_ / "update.7z");
  // BCJ in the default listing shows that the executable went through the branch filter.
  EXPECT_NE(methodsOf(folder_ / "update.7z").find("BCJ"), std::string::npos);

  const Outcome outcome = extractCapturing(folder_ / "update.7z", output_);
  EXPECT_TRUE(outcome.returned);
  const std::string& printed = outcome.printed;

  EXPECT_EQ(filesBelow(output_), filesBelow(source_));
  // Folders come with their files only: empty ones are not created.
  EXPECT_EQ(foldersBelow(output_),
            (std::set<std::string>{"bin", "data", "data/maps", "data/maps/north"}));
  // Names print as stored: UTF-8, the decomposed accent and blanks at both ends all come through
  // unchanged.
  EXPECT_NE(printed.find("File : Ünïcødé 文件.txt\n"), std::string::npos);
  EXPECT_NE(printed.find("File : data/ leading and trailing \n"), std::string::npos);
  EXPECT_NE(printed.find("File : data/maps/north/tiles.bin\n"), std::string::npos);
  EXPECT_NE(printed.find("File : data/cafe\xcc\x81 decomposed.txt\n"), std::string::npos);
  // One line per entry: a "File : " line per file, an empty line per folder.
  size_t fileLines = 0, emptyLines = 0;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) (line.empty() ? emptyLines : fileLines)++;
  // Nine files: readme.txt, tiles.bin, names.txt, with blank.txt, the blank-edged name, the UTF-8
  // name, the decomposed name, empty.dat and Harrowfell.exe. Seven folders: bin, data, data/maps,
  // data/maps/north, data/empty, its still empty, and empty top.
  EXPECT_EQ(fileLines, 9u);
  EXPECT_EQ(emptyLines, 7u);
  // A successful extraction logs nothing.
  EXPECT_EQ(logText(), "");
}

TEST_F(ArchiveManagerTest, ExtractsEveryMethodAndFilterThatSevenZipWrites) {
  struct Case {
    std::vector<std::string> switches;
    const char* method;  // what `7zz l` must show, to be sure of the fixture
    bool withExecutable;
  } cases[] = {
      {{"-m0=LZMA"}, "LZMA:", true},       {{"-m0=LZMA2"}, "LZMA2", true},
      {{"-m0=PPMd"}, "PPMD", false},       {{"-m0=BZip2"}, "BZip2", true},
      {{"-m0=Deflate"}, "Deflate", true},  {{"-m0=Copy"}, "Copy", true},
      {{"-mf=BCJ"}, "BCJ", true},          {{"-mf=BCJ2"}, "BCJ2", true},
      {{"-m0=LZMA", "-mf=BCJ2"}, "BCJ2", true},
      {{"-mf=Delta:4"}, "Delta", true},    {{"-mf=ARM"}, "ARM", true},
      {{"-ms=off"}, "LZMA2", true},        {{"-ms=2f"}, "LZMA2", true},
      {{"-mhc=off"}, "LZMA2", true},       {{"-mx=1"}, "LZMA2", true},
      {{"-mx=9", "-md=1m"}, "LZMA2", true}, {{"-m0=BZip2", "-mf=BCJ"}, "BCJ", true},
  };
  writeStandardTree();
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& s : c.switches) label += s + " ";
    SCOPED_TRACE(label);
    // The PPMd case removes the executable and the next case puts it back, so each case's tree
    // follows only its own flag.
    if (!c.withExecutable) fs::remove_all(source_ / "bin");
    if (c.withExecutable) putExecutable();
    const fs::path archive = folder_ / "case.7z";
    fs::remove(archive);
    // Each case starts from an empty output, so files left by an earlier case cannot satisfy the
    // comparison.
    fs::remove_all(output_);
    fs::create_directories(output_);
    make7z(source_, archive, c.switches);
    // Confirms that 7zz really wrote the method the case names before extraction is judged.
    EXPECT_NE(methodsOf(archive).find(c.method), std::string::npos) << methodsOf(archive);

    EXPECT_TRUE(extractCapturing(archive, output_).returned);
    EXPECT_EQ(filesBelow(output_), filesBelow(source_));
  }
}

TEST_F(ArchiveManagerTest, ArchivesOfFoldersOnlyWriteNothing) {
  fs::create_directories(source_ / "a" / "b");
  fs::create_directories(source_ / "c");
  make7z(source_, folder_ / "folders.7z");
  const Outcome outcome = extractCapturing(folder_ / "folders.7z", output_);
  EXPECT_TRUE(outcome.returned);
  // The folders a, a/b and c each print an empty line, and nothing is written.
  EXPECT_EQ(outcome.printed, "\n\n\n");
  EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(ArchiveManagerTest, ASecondExtractionReplacesWhatTheFirstLeft) {
  writeStandardTree();
  make7z(source_, folder_ / "update.7z");
  EXPECT_TRUE(extractCapturing(folder_ / "update.7z", output_).returned);
  // The planted content is longer than the archive's, so a file overwritten without truncation
  // would keep a tail and fail the comparison.
  writeFile(output_ / "readme.txt", someText(500000, 9));  // longer and different
  writeFile(output_ / "data" / "empty.dat", "not empty any more");
  EXPECT_TRUE(extractCapturing(folder_ / "update.7z", output_).returned);
  EXPECT_EQ(filesBelow(output_), filesBelow(source_));
}

TEST_F(ArchiveManagerTest, PermissionsComeFromTheUserNotTheArchive) {
  writeFile(source_ / "tool", "#!/bin/sh\n");
  writeFile(source_ / "private", "secret\n");
  writeFile(source_ / "shared", "shared\n");
  fs::permissions(source_ / "tool", static_cast<fs::perms>(04755));
  fs::permissions(source_ / "private", static_cast<fs::perms>(0600));
  fs::permissions(source_ / "shared", static_cast<fs::perms>(0666));
  make7z(source_, folder_ / "modes.7z");
  // The umask is fixed for the extraction and then restored, so the expected modes do not depend
  // on the runner's umask: 04755 is expected as 0755, while 0600 and 0666 both become 0644.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(extractCapturing(folder_ / "modes.7z", output_).returned);
  ::umask(mask);
  const auto modeOf = [&](const char* name) {
    struct stat status {};
    ::stat((output_ / name).c_str(), &status);
    return status.st_mode & 07777;
  };
  EXPECT_EQ(modeOf("tool"), 0755u);  // executable, but never set-user-id
  EXPECT_EQ(modeOf("private"), 0644u);
  EXPECT_EQ(modeOf("shared"), 0644u);
}

TEST_F(ArchiveManagerTest, MissingOrInvalidPathsRaiseTheirRecords) {
  writeFile(folder_ / "plain file", "x");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.7z").c_str(), 0600), 0);  // no writer: opening it must not wait
  // source_ holds nothing yet, so empty.7z has no entries; it is used where only the output path
  // is wrong.
  make7z(source_, folder_ / "empty.7z");
  struct Case {
    fs::path archive, output;
    int subcode, detail;
    std::string text, logged;
  } cases[] = {
      {folder_ / "missing.7z", output_, 1, 0,
       "Fichier à décompresser " + (folder_ / "missing.7z").string() + " introuvable",
       "Fichier à décompresser " + (folder_ / "missing.7z").string() + " introuvable"},
      {folder_ / "empty.7z", folder_ / "no such folder", 2, 0,
       "Répertoire de sortie " + (folder_ / "no such folder").string() + " introuvable",
       "Répertoire de sortie " + (folder_ / "no such folder").string() + " introuvable"},
      {folder_ / "empty.7z", folder_ / "plain file", 3, 0,
       (folder_ / "plain file").string() + " n'est pas un nom de répertoire valide",
       (folder_ / "plain file").string() + " n'est pas un nom de répertoire valide"},
      // A folder in the archive's place exists but cannot be read as one.
      {source_, output_, 4, 15,
       "Erreur sur l'archive " + source_.string() + " : can not open input file",
       "Erreur sur l'archive " + source_.string() + " : can not open input file"},
      {folder_ / "fifo.7z", output_, 4, 15,
       "Erreur sur l'archive " + (folder_ / "fifo.7z").string() + " : can not open input file",
       "Erreur sur l'archive " + (folder_ / "fifo.7z").string() + " : can not open input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Removing the log first means logText reads only this case's warning.
    fs::remove("logs.log");
    try {
      ArchiveManager::extract(c.archive.string(), c.output.string());
      ADD_FAILURE() << "no error";
    } catch (const ErrorContainer& error) {
      EXPECT_EQ(error.category, 1);
      EXPECT_EQ(error.subcode, c.subcode);
      EXPECT_EQ(error.detail, c.detail);
      EXPECT_EQ(error.text, c.text);
    }
    const std::string log = logText();
    EXPECT_EQ(log.rfind("WARN  (", 0), 0u) << log;
    EXPECT_NE(log.find("ArchiveManager.cpp:"), std::string::npos) << log;
    // Everything after the first ") " of the log must be the message and a newline.
    EXPECT_EQ(log.substr(log.find(") ") + 2), c.logged + "\n");
  }
  // Uses the same packing as code(): 1, 4, 15 gives 10000 + 400 + 15 = 10415.
  EXPECT_EQ(ErrorContainer(1, 4, 15).codeText(), "10415");
}

TEST_F(ArchiveManagerTest, DamagedArchivesEndWithADecoderStatus) {
  writeStandardTree();
  make7z(source_, folder_ / "good.7z");
  const std::string good = readFile(folder_ / "good.7z");
  struct Case {
    const char* what;
    std::string content;
    int detail;  // 0: any decoder status
  };
  // Cut files, and files that are no archive, are damage: "Data error".
  std::vector<Case> cases = {
      {"empty file", "", 4},
      {"half a signature", good.substr(0, 4), 4},
      {"start header only", good.substr(0, 32), 4},
      {"cut in the packed data", good.substr(0, good.size() / 2), 4},
      {"last byte missing", good.substr(0, good.size() - 1), 4},
      {"not an archive", someText(5000, 4), 4},
  };
  // Four flips spread from near the start to the last bytes. Where the damage lands decides the
  // decoder's status, so any detail from 1 to 6 is accepted.
  for (size_t at : {size_t(40), good.size() / 3, good.size() - 30, good.size() - 2}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
    cases.push_back({"flipped byte", flipped, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder_ / "bad.7z", c.content);
    const Raised error = extractFailure(folder_ / "bad.7z");
    EXPECT_EQ(error.category, 1);
    EXPECT_EQ(error.subcode, 4);
    if (c.detail != 0) {
      EXPECT_EQ(error.detail, c.detail);
    } else {
      EXPECT_GE(error.detail, 1);
      EXPECT_LE(error.detail, 6);
    }
  }

  // The start header (where the catalogue is, and its checksum) has a
  // checksum of its own; nothing is written when it does not match.
  fs::remove_all(output_);
  fs::create_directories(output_);
  // All five offsets lie within the first 32 bytes, the start header. Each must give 10403 (1, 4,
  // 3), a CRC error.
  for (size_t at : {size_t(8), size_t(12), size_t(20), size_t(28), size_t(31)}) {
    SCOPED_TRACE(at);
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
    writeFile(folder_ / "bad.7z", flipped);
    EXPECT_EQ(extractFailure(folder_ / "bad.7z").code(), 10403);
  }
  // Checked once after all five cases, so none of them wrote anything.
  EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(ArchiveManagerTest, AChecksumMismatchLeavesNoFileBehind) {
  writeFile(source_ / "first.txt", "intact\n");
  writeFile(source_ / "second.bin", randomBytes(200000, 5));
  make7z(source_, folder_ / "stored.7z", {"-m0=Copy"});
  std::string content = readFile(folder_ / "stored.7z");
  // Stored entries follow the 32-byte start header in catalogue order; the
  // damage lands in the larger, second one.
  content[32 + 7 + 1000] = static_cast<char>(content[32 + 7 + 1000] ^ 1);
  writeFile(folder_ / "stored.7z", content);
  const Raised error = extractFailure(folder_ / "stored.7z");
  EXPECT_EQ(error.code(), 10403);
  EXPECT_EQ(error.text, "Erreur sur l'archive " + (folder_ / "stored.7z").string() + " : CRC error");
  // first.txt was complete before the damage was read and stays; second.bin is not left behind
  // partly written.
  EXPECT_EQ(readFile(output_ / "first.txt"), "intact\n");
  EXPECT_FALSE(fs::exists(output_ / "second.bin"));
}

// What the decoder would allocate before it checks anything: an entry record
// for every declared entry, and the side streams of a BCJ2 block whole.
TEST_F(ArchiveManagerTest, ArchivesClaimingTooMuchMemoryAreRefusedBeforeDecoding) {
  // Ten million empty entries: their markers and empty names pack into a
  // few hundred bytes.
  const uint64_t entries = 10000000;
  // One marker bit per entry gives 10000000 / 8 = 1250000 bytes. The names take one byte plus two
  // zero bytes per entry, 20000001 bytes in all, yet the file must stay under 4096 bytes.
  const std::string markers(entries / 8, '\xff');
  const std::string names(1 + 2 * entries, '\0');
  writeFile(folder_ / "entries.7z",
            sevenZipWithCatalogue(std::string("\x01\x05", 2) + sevenZipNumber(entries) + "\x0e" +
                                  sevenZipNumber(markers.size()) + markers + "\x11" + sevenZipNumber(names.size()) +
                                  names + std::string(2, '\0')));
  EXPECT_LT(fs::file_size(folder_ / "entries.7z"), 4096u);

  // 18 million calls to one address: BCJ2 moves their 72 MB of targets into
  // a side stream, which packs to almost nothing.
  const uint32_t calls = 18000000;
  std::string code(5 * size_t(calls), '\0');
  for (uint32_t i = 0; i < calls; ++i) {
    // Each call is the byte E8 followed by a 4-byte little-endian offset. Call i ends at 5 * (i +
    // 1), so adding the offset lands every call on 5 * (calls / 2) = 45000000.
    const uint32_t relative = 5 * (calls / 2) - 5 * (i + 1);
    code[5 * i] = '\xe8';
    for (int k = 0; k < 4; ++k) code[5 * i + 1 + k] = static_cast<char>(relative >> (8 * k));
  }
  const fs::path calling = folder_ / "calling";
  fs::create_directories(calling);
  writeFile(calling / "calls.exe", code);
  // Frees the 90000000-byte buffer before 7zz runs.
  code.clear();
  make7z(calling, folder_ / "calls.7z", {"-mx9", "-mf=BCJ2"});
  EXPECT_NE(methodsOf(folder_ / "calls.7z").find("BCJ2"), std::string::npos);

  for (const char* archive : {"entries.7z", "calls.7z"}) {
    SCOPED_TRACE(archive);
    const Raised error = extractFailure(folder_ / archive);
    EXPECT_EQ(error.code(), 10402);
    EXPECT_EQ(error.text, "Erreur sur l'archive " + (folder_ / archive).string() + " : can not allocate memory");
    // Both refusals come before any entry is written.
    EXPECT_TRUE(fs::is_empty(output_));
  }
}

TEST_F(ArchiveManagerTest, MethodsTheDecoderLacksAreUnsupported) {
  struct Case {
    std::vector<std::string> switches;
    bool withExecutable;
  } cases[] = {
      {{"-m0=Deflate64"}, false},
      {{"-mf=ARM64"}, true},
      {{"-mf=RISCV"}, true},
      {{"-mf=Swap4"}, false},
      {{"-pSecret"}, false},
      {{"-pSecret", "-mhe=on"}, false},
      // Chains the decoder accepts but cannot finish: what 7zz does to an
      // executable with -m0=PPMd, and LZMA under the non-x86 branch filters.
      {{"-m0=PPMd"}, true},
      {{"-m0=LZMA", "-mf=ARMT"}, false},
      {{"-m0=LZMA", "-mf=SPARC"}, false},
      {{"-m0=PPMd", "-mf=Delta:4"}, false},
  };
  writeStandardTree(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.front());
    // Each case sets whether the tree includes the executable, whatever earlier cases did.
    if (c.withExecutable) putExecutable();
    else fs::remove_all(source_ / "bin");
    fs::remove(folder_ / "case.7z");
    make7z(source_, folder_ / "case.7z", c.switches);
    const Raised error = extractFailure(folder_ / "case.7z");
    // 10401 is category 1, subcode 4, detail 1.
    EXPECT_EQ(error.code(), 10401);
    EXPECT_EQ(error.text,
              "Erreur sur l'archive " + (folder_ / "case.7z").string() +
                  " : decoder doesn't support this archive");
  }
}

// Archives that 7zz would never write, made by bsdtar: names that climb out of
// the output folder, absolute names, links and special files.
TEST_F(ArchiveManagerTest, UnsafeEntriesEndTheExtraction) {
  const fs::path outside = folder_ / "outside";
  const fs::path work = folder_ / "work" / "inner";
  fs::create_directories(outside);
  fs::create_directories(work);
  writeFile(work / "harmless.txt", "ok\n");
  writeFile(folder_ / "work" / "up.txt", "climbing\n");
  writeFile(outside / "target.txt", "absolute\n");
  ::symlink((outside / "target.txt").c_str(), (work / "link").c_str());
  ::mkfifo((work / "pipe").c_str(), 0644);
  // A single name containing a backslash. It is harmless on POSIX but climbs out where backslash
  // separates folders.
  writeFile(work / "..\\sneaky", "backslash climbing\n");
  struct Case {
    std::vector<std::string> members;
    std::string name;  // the unsafe entry's name as stored
  } cases[] = {
      {{"harmless.txt", "../up.txt"}, "../up.txt"},
      {{"harmless.txt", (outside / "target.txt").string()}, (outside / "target.txt").string()},
      {{"harmless.txt", "link"}, "link"},
      {{"harmless.txt", "pipe"}, "pipe"},
      {{"harmless.txt", "..\\sneaky"}, "..\\sneaky"},
      {{"harmless.txt", "./../inner/../up.txt"}, "./../inner/../up.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "hostile.7z");
    // -P keeps ".." components and absolute names as given; bsdtar strips them without it.
    std::vector<std::string> argv = {"/usr/bin/bsdtar", "--format", "7zip", "-P", "-cf",
                                     (folder_ / "hostile.7z").string()};
    argv.insert(argv.end(), c.members.begin(), c.members.end());
    // Runs inside work, so relative member names resolve there.
    run(argv, work);
    fs::remove_all(output_);
    fs::create_directories(output_);
    const Raised error = extractFailure(folder_ / "hostile.7z");
    EXPECT_EQ(error.code(), 10419);
    EXPECT_EQ(error.text, "Erreur sur l'archive " + (folder_ / "hostile.7z").string() +
                              " : unsafe entry " + c.name);
    // Nothing exists below or beside the output folder but what was safe.
    for (const auto& item : fs::recursive_directory_iterator(output_)) {
      EXPECT_EQ(item.path().filename(), "harmless.txt") << item.path();
    }
    EXPECT_EQ(readFile(outside / "target.txt"), "absolute\n");
    EXPECT_EQ(filesBelow(outside).size(), 1u);
  }
}

TEST_F(ArchiveManagerTest, OutputProblemsStopAtTheEntryAndKeepEarlierOnes) {
  fs::create_directories(source_ / "sub");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(source_ / "sub" / name, name);
  // -ms=off stores each file in its own block.
  make7z(source_, folder_ / "three.7z", {"-ms=off"});
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);

  // A folder where the second file goes: that file cannot be created.
  fs::create_directories(output_ / "sub" / "b.txt");
  Outcome outcome = extractCapturing(folder_ / "three.7z", output_);
  const Raised& error = outcome.error;
  const std::string& printed = outcome.printed;
  EXPECT_EQ(error.code(), 10416);
  EXPECT_EQ(error.text, "Erreur sur l'archive " + (folder_ / "three.7z").string() +
                            " : can not open output file");
  // Entries printed before the failing one are on disk; later ones are not.
  const size_t failing = printed.find("File : sub/b.txt");
  ASSERT_NE(failing, std::string::npos);
  for (const char* name : {"sub/a.txt", "sub/c.txt"}) {
    // A file must exist exactly when its line was printed before the failing one; this holds
    // whatever order 7zz stored the files in.
    EXPECT_EQ(fs::is_regular_file(output_ / name), printed.find(std::string("File : ") + name) < failing)
        << name;
  }
  EXPECT_TRUE(fs::is_directory(output_ / "sub" / "b.txt"));

  // A link planted in the output folder is not followed.
  fs::remove_all(output_);
  fs::create_directories(output_);
  // If the link were followed, files written under sub would land in outside.
  fs::create_directory_symlink(outside, output_ / "sub");
  outcome = extractCapturing(folder_ / "three.7z", output_);
  // error refers to outcome.error, so after the reassignment it reads the second extraction's
  // result.
  EXPECT_EQ(error.code(), 10416);
  EXPECT_TRUE(fs::is_empty(outside));
}

// What has a file's name in the output folder is replaced, never written
// through: links to files elsewhere stay untouched.
TEST_F(ArchiveManagerTest, PlantedLinksAreReplacedNotWrittenThrough) {
  fs::create_directories(source_ / "sub");
  writeFile(source_ / "sub" / "linked.txt", "from the archive\n");
  writeFile(source_ / "sub" / "hard.txt", "from the archive too\n");
  make7z(source_, folder_ / "links.7z");
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(output_ / "sub");
  writeFile(outside / "victim.txt", "untouched\n");
  writeFile(outside / "hard victim.txt", "untouched too\n");
  fs::create_symlink(outside / "victim.txt", output_ / "sub" / "linked.txt");
  // The hard link shares its inode with the outside file, so writing in place would change that
  // file.
  fs::create_hard_link(outside / "hard victim.txt", output_ / "sub" / "hard.txt");

  EXPECT_TRUE(extractCapturing(folder_ / "links.7z", output_).returned);
  EXPECT_EQ(readFile(outside / "victim.txt"), "untouched\n");
  EXPECT_EQ(readFile(outside / "hard victim.txt"), "untouched too\n");
  // The symlink was replaced by a regular file rather than written through.
  EXPECT_FALSE(fs::is_symlink(output_ / "sub" / "linked.txt"));
  EXPECT_EQ(filesBelow(output_), filesBelow(source_));
}

TEST_F(ArchiveManagerTest, SeveralExtractionsCanRunAtOnce) {
  writeStandardTree();
  make7z(source_, folder_ / "one.7z");
  make7z(source_, folder_ / "two.7z", {"-m0=BZip2"});
  fs::create_directories(folder_ / "out1");
  fs::create_directories(folder_ / "out2");
  ::testing::internal::CaptureStdout();
  bool first = false, second = false;
  std::thread other([&] { first = ArchiveManager::extract((folder_ / "one.7z").string(), (folder_ / "out1").string()); });
  second = ArchiveManager::extract((folder_ / "two.7z").string(), (folder_ / "out2").string());
  other.join();
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(filesBelow(folder_ / "out1"), filesBelow(source_));
  EXPECT_EQ(filesBelow(folder_ / "out2"), filesBelow(source_));
}

TEST(DecoderFailureStatusTest, LibarchiveFailuresMapOntoTheStatusTable) {
  // Each row gives a libarchive return value, errno and message, followed by the status code and
  // text expected. A null message and an empty one both give code 5.
  struct Case {
    int result, errorNumber;
    const char* message;
    int code;
    const char* text;
  } cases[] = {
      {ARCHIVE_FATAL, ENOMEM, "Lzma library error: Cannot allocate memory", 2, "can not allocate memory"},
      {ARCHIVE_FATAL, ENOMEM, "No memory for 7-Zip decompression", 2, "can not allocate memory"},
      {-20, -1, "7-Zip bad CRC: 0x1 should be 0x2", 3, "CRC error"},
      {ARCHIVE_FATAL, -1, "Header CRC error", 3, "CRC error"},
      {ARCHIVE_FATAL, -1, "Unknown codec ID: 40109", 1, "decoder doesn't support this archive"},
      {ARCHIVE_FATAL, -1, "Unexpected codec ID: A", 1, "decoder doesn't support this archive"},
      {ARCHIVE_FATAL, -1, "The archive header is encrypted, but currently not supported", 1,
       "decoder doesn't support this archive"},
      {ARCHIVE_FATAL, -1, "Unsupported filter 3030501 for 40202", 1, "decoder doesn't support this archive"},
      {ARCHIVE_FATAL, -1, "Damaged 7-Zip archive", 4, "Data error"},
      {ARCHIVE_FATAL, -1, "Lzma library error: Corrupted input data", 4, "Data error"},
      {ARCHIVE_FATAL, EILSEQ, "Truncated 7-Zip file body", 4, "Data error"},
      {ARCHIVE_FATAL, EILSEQ, "Unrecognized archive format", 4, "Data error"},
      {ARCHIVE_FATAL, -1, nullptr, 5, "Failed without reason"},
      {ARCHIVE_FATAL, -1, "", 5, "Failed without reason"},
      {ARCHIVE_FATAL, EIO, "can not read input file", 6, "ERROR #-30"},
  };
  for (const Case& c : cases) {
    const ExtractionStatus status = decoderFailureStatus(c.result, c.errorNumber, c.message);
    EXPECT_EQ(status.code, c.code) << (c.message ? c.message : "(null)");
    EXPECT_EQ(status.text, c.text) << (c.message ? c.message : "(null)");
  }
}

}  // namespace
}  // namespace Quillmoran
