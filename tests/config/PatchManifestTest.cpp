/*
 * Tests PatchManifest, which reads a patch manifest XML file into entries or throws an
 * ErrorContainer. Each test writes a manifest into a temporary folder and constructs a
 * PatchManifest on it. It then checks either the entries that getEntries returns or the error
 * thrown. Errors are compared as a (category, subcode, detail) triple plus their text, and every
 * manifest failure checked here has category 5. The write helper always uses the same file name,
 * so each call replaces the manifest written before it.
 */
#include "config/PatchManifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "AllocationFailure.h"
#include "TestSupport.h"
#include "base/ErrorContainer.h"

namespace Quillmoran {
namespace {

using namespace test;

// The three codes of an ErrorContainer, gathered so that EXPECT_EQ can compare a whole error at
// once; the operator<< below makes gtest print a mismatch as "(5, 7, 1)".
struct Triple {
  int32_t category, subcode, detail;
  bool operator==(const Triple&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Triple& t) {
  return out << "(" << t.category << ", " << t.subcode << ", " << t.detail << ")";
}

class PatchManifestTest : public ::testing::Test {
 protected:
  // Writes to the same path every time, so a test that calls it in a loop reads only the latest
  // content.
  fs::path write(const std::string& content) {
    const fs::path file = folder_ / "manifest.xml";
    writeFile(file, content);
    return file;
  }
  // Wraps entry elements in the expected modifications root, with an XML declaration before it.
  static std::string manifestXml(const std::string& files) {
    return "<?xml version=\"1.0\"?>\n<modifications>\n" + files + "</modifications>\n";
  }
  // The error of reading `path`, or nothing when it reads.
  static std::optional<Triple> errorOf(const fs::path& path, std::string* text = nullptr) {
    // Only ErrorContainer is caught: any other exception escapes and fails the calling test, which
    // is how tests here check that nothing else is thrown.
    try {
      PatchManifest manifest(path);
    } catch (const ErrorContainer& error) {
      // On success `text` is left untouched, so callers reuse one string only after a failing
      // read.
      if (text != nullptr) *text = error.text;
      return Triple{error.category, error.subcode, error.detail};
    }
    return std::nullopt;
  }

  TempDir folder_;
};

TEST_F(PatchManifestTest, EveryFailureHasItsOwnCodeAndText) {
  struct Case {
    std::string files;
    Triple triple;
    std::string text;
  };
  // Each case holds one bad entry, so the expected error comes from that entry alone; subcodes 6
  // and 7 carry detail 1 for "patch" and detail 0 for "add".
  const std::vector<Case> cases = {
      {"<file name=\"a\" crc=\"1\"/>", {5, 5, 0}, "No attribute for tag ELEMENT_FILE"},
      {"<file action=\"add\" crc=\"1\"/>", {5, 6, 0}, "No attribute for tag Name or NameFrom"},
      {"<file action=\"add\" nameTo=\"b\" crc=\"1\"/>", {5, 6, 0}, "No attribute for tag Name or NameFrom"},
      {"<file action=\"add\" nameFrom=\"a\" crc=\"1\"/>", {5, 7, 0}, "No attribute for tag NameTo"},
      {"<file action=\"patch\" name=\"a\" crc=\"1\"/>", {5, 6, 1}, "No attribute for tag NameFrom"},
      {"<file action=\"patch\" nameFrom=\"a.vcdiff\" crc=\"1\"/>", {5, 7, 1}, "No attribute for tag NameTo"},
      {"<file action=\"remove\" nameFrom=\"a\"/>", {5, 8, 0}, "Tag ATTRIBUTE_NAME is needed with action remove"},
      {"<file action=\"add\" name=\"a\"/>", {5, 9, 0}, "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT"},
      {"<file action=\"patch\" nameFrom=\"a\" nameTo=\"b\"/>", {5, 9, 0},
       "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT"},
      // Action names are case-sensitive: "Add" is another action, "remove" needs its name.
      {"<file action=\"Add\"/><file action=\"remove\"/>", {5, 8, 0},
       "Tag ATTRIBUTE_NAME is needed with action remove"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(errorOf(write(manifestXml(c.files)), &text), c.triple) << c.files;
    EXPECT_EQ(text, c.text) << c.files;
  }

  // Failures of the file itself rather than of an entry: missing (5,1,0), unparsable or empty
  // (5,2,0), wrong root element (5,4,0).
  std::string text;
  EXPECT_EQ(errorOf(folder_ / "missing.xml", &text), (Triple{5, 1, 0}));
  EXPECT_EQ(text, "XML file doesn't exist");
  EXPECT_EQ(errorOf(write("<modifications><file action=\"add\">"), &text), (Triple{5, 2, 0}));
  // rfind with position 0 only matches at the start, so this checks the prefix, and the next line
  // checks that a reason follows it.
  EXPECT_EQ(text.rfind("Unable to load XML file ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Unable to load XML file ").size());
  EXPECT_EQ(errorOf(write(""), &text), (Triple{5, 2, 0}));
  EXPECT_EQ(errorOf(write("<manifest><file action=\"remove\" name=\"a\"/></manifest>"), &text),
            (Triple{5, 4, 0}));
  EXPECT_EQ(text, "Malformed manifest XML : root is not a ELEMENT_ROOT element");
}

TEST_F(PatchManifestTest, WhatIsNotARegularFileOfSaneSizeCannotBeLoaded) {
  const fs::path file = folder_ / "manifest.xml";
  struct Case {
    std::string name;
    std::function<void()> put;
    std::string text;
  };
  // Each case puts a different kind of object at the manifest path, and all of them must fail as
  // (5,2,0).
  const std::vector<Case> cases = {
      // Reading a FIFO nobody writes to would wait for ever.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      // The XML library would ask for an absurd amount of memory.
      {"a folder", [&] { fs::create_directory(file); }, "not a regular file"},
      // Well-formed, but far beyond any real manifest.
      {"a huge file",
       [&] {
         // 5 << 20 is 5 MiB of blanks inside an XML comment, so the document stays well-formed and
         // only its size can be refused.
         writeFile(file, manifestXml("<file action=\"remove\" name=\"a\"/><!--" + std::string(5 << 20, ' ') + "-->"));
       },
       "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    std::string text;
    EXPECT_EQ(errorOf(file, &text), (Triple{5, 2, 0}));
    EXPECT_EQ(text, "Unable to load XML file " + c.text);
    // Clears the path so the next case can create its own kind of object there.
    fs::remove_all(file);
  }
}

TEST_F(PatchManifestTest, RunningOutOfMemoryIsAnErrorOfTheManifest) {
  const fs::path file = write(manifestXml(
      "<file action=\"add\" name=\"data/maps/a-name-longer-than-a-short-string.map\" crc=\"1\"/>"
      "<file action=\"patch\" nameFrom=\"patches\\core.vcdiff\" nameTo=\"core.dll\" crc=\"2\"/>"
      "<file action=\"remove\" name=\"old/legacy.dat\"/>"));
  // Each allocation the reading makes fails in turn: the reader reports a
  // manifest it cannot load and lets nothing else escape.
  for (long failing = 0;; ++failing) {
    SCOPED_TRACE(failing);
    std::optional<Triple> error;
    // After this call the test support makes an allocation fail, and raising `failing` each round
    // moves that failure later into the reading.
    failAllocationAfter(failing);
    try {
      PatchManifest manifest(file);
    } catch (const ErrorContainer& caught) {
      error = Triple{caught.category, caught.subcode, caught.detail};
    }
    // A round in which no injected failure happened read the whole manifest, so later rounds could
    // test nothing new.
    if (!allocationFailed()) break;  // every allocation of a whole reading succeeded
    // The reading may absorb a failed allocation and still succeed; if it does throw, only the
    // load error is allowed.
    if (error) {
      EXPECT_EQ(*error, (Triple{5, 2, 0}));
    }
  }
}

TEST_F(PatchManifestTest, ReadsEveryEntryInDocumentOrder) {
  const PatchManifest manifest(write(manifestXml(
      "  <file action=\"add\" name=\"data/maps/north.map\" crc=\"cbf43926\"/>\n"
      "  <file action=\"add\" name=\"winner.txt\" nameFrom=\"x\" nameTo=\"y\" crc=\"CBF43926\"/>\n"
      "  <file action=\"add\" nameFrom=\"new/Harrowfell.exe\" nameTo=\"Harrowfell.exe\" crc=\"0000ffff\"/>\n"
      "  <file action=\"patch\" name=\"ignored\" nameFrom=\"patches/core.vcdiff\" nameTo=\"core.dll\" crc=\"12g4\"/>\n"
      "  <other action=\"remove\" name=\"not a file element\"/>\n"
      "  <file action=\"remove\" name=\"old/legacy.dat\" crc=\"ffffffff\"/>\n"
      "  <file action=\"rename\" name=\"a\" nameFrom=\"b\" nameTo=\"c\" crc=\"1\"/>\n"
      "  <file action=\"\"/>\n")));
  const auto entries = manifest.getEntries();
  // Eight elements are written, but the `other` element is skipped, which leaves seven entries.
  ASSERT_EQ(entries.size(), 7u);
  auto expect = [&](size_t i, const char* action, const char* from, const char* to, uint32_t crc) {
    EXPECT_EQ(entries[i].action, action) << i;
    EXPECT_EQ(entries[i].nameFrom, from) << i;
    EXPECT_EQ(entries[i].nameTo, to) << i;
    EXPECT_EQ(entries[i].crc, crc) << i;
  };
  expect(0, "add", "data/maps/north.map", "data/maps/north.map", 0xCBF43926u);
  // When `name` is present it wins over nameFrom and nameTo for "add", and crc digits are read in
  // either case.
  expect(1, "add", "winner.txt", "winner.txt", 0xCBF43926u);
  expect(2, "add", "new/Harrowfell.exe", "Harrowfell.exe", 0xFFFFu);
  // For "patch", `name` is ignored; the test expects crc "12g4" to read as 0x1204.
  expect(3, "patch", "patches/core.vcdiff", "core.dll", 0x1204u);
  // A "remove" entry uses `name` as both names, and its crc attribute is not read, so it stays 0.
  expect(4, "remove", "old/legacy.dat", "old/legacy.dat", 0u);
  // Unknown or empty actions are kept in order with empty names and crc 0, without raising any
  // error.
  expect(5, "rename", "", "", 0u);
  expect(6, "", "", "", 0u);
}

TEST_F(PatchManifestTest, AnEmptyManifestHasNoEntries) {
  EXPECT_TRUE(PatchManifest(write(manifestXml(""))).getEntries().empty());
  EXPECT_TRUE(PatchManifest(write("<modifications/>")).getEntries().empty());
}

TEST_F(PatchManifestTest, OneBadEntryRejectsTheWholeManifest) {
  // The first two entries are valid, but the third one's missing nameTo still makes the
  // constructor throw, so no manifest is built.
  EXPECT_EQ(errorOf(write(manifestXml("<file action=\"add\" name=\"a\" crc=\"1\"/>"
                                   "<file action=\"remove\" name=\"b\"/>"
                                   "<file action=\"patch\" nameFrom=\"c\" crc=\"1\"/>"))),
            (Triple{5, 7, 1}));
}

TEST_F(PatchManifestTest, NamesThatLeaveTheFolderOrMeanItAreRefused) {
  struct Unsafe {
    std::string name;        // as written in the file
    std::string shown = {};  // in the error text, when not the name
  };
  // Each name is tried in every name slot that an action reads, behind a valid first entry, so the
  // check covers entries after the first one too.
  const std::vector<Unsafe> unsafe = {
      {"/etc/passwd"}, {"\\Windows\\win.ini"}, {"//server/share/x"}, {"C:x"}, {"c:\\x"}, {"Z:/x"},
      {".."}, {"../x"}, {"a/../../x"}, {"a\\..\\..\\x"}, {"a/.."}, {"a/b/..\\..\\.."},
      // The folder itself: a "remove" would aim at the whole game.
      {""}, {"."}, {"./"}, {".\\"}, {"./."}, {".//./"},
      // Control characters, shown so that the text stays one line.
      {"a&#10;fake line", "a\\x0Afake line"}, {"tab&#9;in name", "tab\\x09in name"}, {"&#1;", "\\x01"},
      {"x&#127;", "x\\x7F"},
  };
  // These look close to the refused names but stay inside the folder: a leading "./" or a dotted
  // segment is accepted, and so is a colon anywhere but second place after a letter.
  const std::vector<std::string> safe = {"a..b", "..a/b", "a/.b", "a/./b", "dir\\file.txt", "ab:c", "1:x", "./a"};
  auto entries = [](const std::string& name) {
    return std::vector<std::string>{
        "<file action=\"add\" name=\"" + name + "\" crc=\"1\"/>",
        "<file action=\"add\" nameFrom=\"" + name + "\" nameTo=\"ok\" crc=\"1\"/>",
        "<file action=\"add\" nameFrom=\"ok\" nameTo=\"" + name + "\" crc=\"1\"/>",
        "<file action=\"patch\" nameFrom=\"" + name + "\" nameTo=\"ok\" crc=\"1\"/>",
        "<file action=\"patch\" nameFrom=\"ok\" nameTo=\"" + name + "\" crc=\"1\"/>",
        "<file action=\"remove\" name=\"" + name + "\"/>",
    };
  };
  for (const Unsafe& name : unsafe) {
    for (const std::string& entry : entries(name.name)) {
      std::string text;
      EXPECT_EQ(errorOf(write(manifestXml("<file action=\"add\" name=\"fine\" crc=\"1\"/>" + entry)), &text),
                (Triple{5, 10, 0}))
          << entry;
      // The error text shows the name as written, except that control characters appear as \xHH
      // escapes.
      EXPECT_EQ(text, "Unsafe name for tag ELEMENT_FILE : " + (name.shown.empty() ? name.name : name.shown));
    }
  }
  for (const std::string& name : safe) {
    for (const std::string& entry : entries(name)) EXPECT_EQ(errorOf(write(manifestXml(entry))), std::nullopt) << entry;
  }
  // Names an entry does not use are not looked at.
  EXPECT_EQ(errorOf(write(manifestXml("<file action=\"add\" name=\"ok\" nameFrom=\"/x\" nameTo=\"../y\" crc=\"1\"/>"
                                   "<file action=\"patch\" name=\"/x\" nameFrom=\"a\" nameTo=\"b\" crc=\"1\"/>"
                                   "<file action=\"rename\" name=\"/x\"/>"))),
            std::nullopt);
}

TEST_F(PatchManifestTest, BackslashesInNamesSeparateFolders) {
  // As the extractor reads them: the names then mean the files the package holds.
  const auto entries = PatchManifest(write(manifestXml(
      "<file action=\"add\" nameFrom=\"new\\bin\\game.dll\" nameTo=\"bin\\game.dll\" crc=\"1\"/>"
      "<file action=\"remove\" name=\"old\\legacy.dat\"/>"))).getEntries();
  // The expected names use forward slashes only, for both "add" and "remove" entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].nameFrom, "new/bin/game.dll");
  EXPECT_EQ(entries[0].nameTo, "bin/game.dll");
  EXPECT_EQ(entries[1].nameFrom, "old/legacy.dat");
}

TEST_F(PatchManifestTest, CopiesKeepOnlyTheCodes) {
  try {
    PatchManifest manifest(folder_ / "missing.xml");
    FAIL();
  } catch (const ErrorContainer& error) {
    // (5,1,0) is expected to read as "50100": category, then subcode and detail as two digits
    // each.
    EXPECT_EQ(error.codeText(), "50100");
    const ErrorContainer copy = error;
    EXPECT_EQ(copy.code(), 50100);
    // Copying an ErrorContainer keeps its code but drops the message text.
    EXPECT_EQ(copy.text, "");
  }
}

}  // namespace
}  // namespace Quillmoran
