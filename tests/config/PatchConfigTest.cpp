#include "config/PatchConfig.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "config/LocalGameConfig.h"

namespace Quillmoran {
namespace {

using namespace test;

const std::string kRoot =
    "<Quillmoran version=\"0.57\" path=\"http://updates.example/launcher/\" win=\"qlm.exe\" "
    "mac=\"qlm.dmg\" nux=\"qlm\">";

std::string descriptor(const std::string& body, const std::string& root = kRoot) {
  return "<?xml version=\"1.0\"?>\n" + root + body + "</Quillmoran>\n";
}

TEST(PatchConfigTest, EveryFailureHasItsOwnText) {
  struct Case {
    std::string text;
    std::string lastError;
  };
  const std::string version = "<version>1.1</version>";
  const std::vector<Case> cases = {
      {"<Launcher version=\"0.57\" path=\"p\" win=\"w\"><version>1</version></Launcher>",
       "Malformed XML : root is not Quillmoran element"},
      {descriptor(version, "<Quillmoran path=\"p\" nux=\"w\">"), "No version attribute for tag Quillmoran"},
      {descriptor(version, "<Quillmoran version=\"1\" nux=\"w\">"), "No path attribute for tag Quillmoran"},
      // This build reads its own platform's attribute only.
      {descriptor(version, "<Quillmoran version=\"1\" path=\"p\" win=\"w\" mac=\"m\">"),
       "No platform specific (win, mac, nux) attribute for tag Quillmoran"},
      {descriptor("<file type=\"full\"><path>u</path></file>"), "No version number for the game"},
      {descriptor("<version/>"), "Version number for the game is NULL"},
      {descriptor("<version>\n   </version>"), "Version number for the game is NULL"},
      // A version is one line: it names files and goes into log lines.
      {descriptor("<version>1.1&#10;game-version: 9</version>"), "Version number for the game is not valid"},
      {descriptor("<version>1.1&#9;x</version>"), "Version number for the game is not valid"},
      {descriptor(version, "<Quillmoran version=\"0.57&#10;x\" path=\"p\" nux=\"n\">"),
       "Version attribute for tag Quillmoran is not valid"},
      {descriptor(version + "<file><path>u</path></file>"), "No patch file type attribute (full or patch)"},
      {descriptor(version + "<file type=\"Full\"><path>u</path></file>"), "Unknow file type : Full"},
      {descriptor(version + "<file type=\"\"><path>u</path></file>"), "Unknow file type : "},
      {descriptor(version + "<file type=\"full\"></file>"), "No path specified for a file"},
      // A digest is 128 hex digits: one short, one over, or not hex at all.
      {descriptor(version + "<file type=\"full\"><path blake2b=\"" + std::string(127, 'a') + "\">u</path></file>"),
       "Invalid blake2b attribute for a path : " + std::string(127, 'a')},
      {descriptor(version + "<file type=\"full\"><path blake2b=\"" + std::string(129, '0') + "\">u</path></file>"),
       "Invalid blake2b attribute for a path : " + std::string(129, '0')},
      {descriptor(version + "<file type=\"full\"><path blake2b=\"" + std::string(127, 'f') + "g\">u</path></file>"),
       "Invalid blake2b attribute for a path : " + std::string(127, 'f') + "g"},
      {descriptor(version + "<file type=\"full\"><path blake2b=\"\">u</path></file>"),
       "Invalid blake2b attribute for a path : "},
  };
  for (const Case& c : cases) {
    PatchConfig config;
    EXPECT_FALSE(config.parse(c.text)) << c.text;
    EXPECT_EQ(config.getLastError(), c.lastError) << c.text;
  }
}

TEST(PatchConfigTest, TextThatIsNotXmlGivesTheReadersDescription) {
  for (const std::string text : {"", "not xml", "<Quillmoran version=\"1\"><version>1</Quillmoran>"}) {
    PatchConfig config;
    EXPECT_FALSE(config.parse(text));
    const std::string prefix = "Unable to parse XML data ";
    EXPECT_EQ(config.getLastError().substr(0, prefix.size()), prefix) << text;
    EXPECT_GT(config.getLastError().size(), prefix.size()) << text;
  }
}

TEST(PatchConfigTest, ReadsTheWholeDescriptorInDocumentOrder) {
  PatchConfig config;
  ASSERT_TRUE(config.parse(descriptor(
      "<version>\n  1.0.8 \n</version>"
      "<note>ignored</note>"
      "<file type=\"patch\" extra=\"ignored\">\n"
      "  <path crc=\"CBF43926\" blake2b=\"" + std::string(64, 'A') + std::string(64, '9') + "\">\n    http://mirror1.example/harrowfell_1.0.7_1.0.8.7z\n  </path>\n"
      "  <path>http://mirror2.example/harrowfell_1.0.7_1.0.8.7z</path>\n"
      "</file>"
      "<file type=\"full\"><path crc=\"0000abcd\"/></file>")))
      << config.getLastError();
  EXPECT_EQ(config.getLauncherVersion(), "0.57");
  EXPECT_EQ(config.getLauncherUrl(), "http://updates.example/launcher/qlm");
  EXPECT_EQ(config.getGameVersion(), "1.0.8");
  EXPECT_EQ(config.getLastError(), "");

  const auto files = config.getFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->type, FILE_PATCH);
  ASSERT_EQ(files[0]->paths.size(), 2u);
  EXPECT_EQ(files[0]->paths.front()->path, "http://mirror1.example/harrowfell_1.0.7_1.0.8.7z");
  EXPECT_EQ(files[0]->paths.front()->crc, "CBF43926");
  EXPECT_EQ(files[0]->paths.front()->blake2b, std::string(64, 'a') + std::string(64, '9'));
  EXPECT_EQ(files[0]->paths.back()->path, "http://mirror2.example/harrowfell_1.0.7_1.0.8.7z");
  EXPECT_EQ(files[0]->paths.back()->crc, "00000000");
  EXPECT_EQ(files[0]->paths.back()->blake2b, "");
  EXPECT_EQ(files[1]->type, FILE_FULL);
  ASSERT_EQ(files[1]->paths.size(), 1u);
  EXPECT_EQ(files[1]->paths.front()->path, "");
  EXPECT_EQ(files[1]->paths.front()->crc, "0000abcd");

  // getFiles hands out the same records, not copies of them.
  EXPECT_EQ(config.getFiles()[0], files[0]);
}

TEST(PatchConfigTest, ADescriptorWithoutFilesIsValid) {
  PatchConfig config;
  EXPECT_TRUE(config.parse(descriptor("<version>2</version>")));
  EXPECT_TRUE(config.getFiles().empty());
}

TEST(PatchConfigTest, AFailureKeepsWhatWasReadUntilTheNextParse) {
  PatchConfig config;
  EXPECT_FALSE(config.parse(descriptor("<version>1.2</version>"
                                       "<file type=\"full\"><path>a</path></file>"
                                       "<file type=\"patch\"/>"
                                       "<file type=\"full\"><path>never read</path></file>")));
  EXPECT_EQ(config.getLastError(), "No path specified for a file");
  EXPECT_EQ(config.getGameVersion(), "1.2");
  auto files = config.getFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1]->type, FILE_PATCH);
  EXPECT_TRUE(files[1]->paths.empty());

  // An unknown type fails before the entry is added.
  EXPECT_FALSE(config.parse(descriptor("<version>1.2</version><file type=\"delta\"><path>a</path></file>")));
  EXPECT_TRUE(config.getFiles().empty());

  // Every parse starts from an empty list; the last error stays until replaced.
  EXPECT_TRUE(config.parse(descriptor("<version>1.3</version><file type=\"full\"><path>b</path></file>")));
  ASSERT_EQ(config.getFiles().size(), 1u);
  EXPECT_EQ(config.getFiles()[0]->paths.front()->path, "b");
  EXPECT_EQ(config.getLastError(), "Unknow file type : delta");

  // Failing at the root leaves the earlier versions in place.
  EXPECT_FALSE(config.parse(descriptor("", "<Quillmoran version=\"0.58\" path=\"p\">")));
  EXPECT_EQ(config.getLauncherVersion(), "0.58");
  EXPECT_EQ(config.getGameVersion(), "1.3");
}

TEST(PatchConfigTest, VersionsAreComparedForEqualityOnly) {
  EXPECT_STREQ(LAUNCHER_VERSION, "0.57");
  TempDir folder;
  auto installed = [&](const std::string& version) {
    writeFile(folder / "games.xml", "<GamesConfigurations version=\"1\"><harrowfell><version>" + version +
                                        "</version><path>/g</path></harrowfell></GamesConfigurations>");
    ASSERT_TRUE(LocalGameConfig::getInstance()->load(folder / "games.xml", "harrowfell"));
  };
  struct Case {
    std::string launcher, installed, published;
    bool launcherCurrent, gameCurrent;
  };
  const std::vector<Case> cases = {
      {"0.57", "1.1", "1.1", true, true},
      {"0.58", "1.10", "1.1", false, false},
      {"0.56", "2.0", "1.9", false, false},
      {"0.570", "1.0", "1.0 ", false, true},  // the element text is trimmed
  };
  for (const Case& c : cases) {
    installed(c.installed);
    PatchConfig config;
    ASSERT_TRUE(config.parse(descriptor("<version>" + c.published + "</version>",
                                        "<Quillmoran version=\"" + c.launcher + "\" path=\"p\" nux=\"w\">")));
    EXPECT_EQ(config.isLauncherUpToDate(), c.launcherCurrent) << c.launcher;
    EXPECT_EQ(config.isGameUpToDate(), c.gameCurrent) << c.installed << " / " << c.published;
  }
  LocalGameConfig::kill();
}

}  // namespace
}  // namespace Quillmoran
