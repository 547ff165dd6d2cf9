/*
 * Drives LocalGameConfig::load over registry files written into a temporary folder, checking the
 * returned flag, the error text set for each kind of bad input, and the version and path read for
 * a named game. The registry helper wraps entry elements in a GamesConfigurations root carrying a
 * version attribute, so each case only varies what it needs. The tests also show that files which
 * are not regular or are oversized are refused, and that the shared instance keeps its fields and
 * last error across loads.
 */
#include "config/LocalGameConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

// Pass an empty rootAttributes to drop the version attribute that the loader requires.
std::string registry(const std::string& body, const std::string& rootAttributes = " version=\"1\"") {
  return "<?xml version=\"1.0\"?>\n<GamesConfigurations" + rootAttributes + ">" + body +
         "</GamesConfigurations>\n";
}

TEST(LocalGameConfigTest, EveryFailureHasItsOwnText) {
  struct Case {
    std::string content;  // "-" for no file at all
    std::string lastError;
  };
  const std::string complete = "<harrowfell><version>1.0</version><path>C:\\Games</path></harrowfell>";
  const std::vector<Case> cases = {
      {"-", "Unable to load XML file"},
      {"", "Unable to load XML file"},
      {"<GamesConfigurations version=\"1\"><harrowfell>", "Unable to load XML file"},
      {"<Games version=\"1\">" + complete + "</Games>", "Malformed XML : root is not a GamesConfigurations element"},
      {registry(complete, ""), "No version attribute for tag GamesConfigurations"},
      {registry(complete, " Version=\"1\""), "No version attribute for tag GamesConfigurations"},
      {registry("<otherworld><version>2</version><path>x</path></otherworld>"), "No data for game harrowfell"},
      {registry("<harrowfell><path>x</path></harrowfell>"), "No ELEMENT_VERSION element for the game"},
      {registry("<harrowfell><version/><path>x</path></harrowfell>"), "ELEMENT_VERSION element no valid for the game"},
      {registry("<harrowfell><version> \n </version><path>x</path></harrowfell>"),
       "ELEMENT_VERSION element no valid for the game"},
      // The version names the descriptor to fetch: one line, or not valid.
      {registry("<harrowfell><version>1.0&#10;2.0</version><path>x</path></harrowfell>"),
       "ELEMENT_VERSION element no valid for the game"},
      {registry("<harrowfell><version>1.0&#27;[31m</version><path>x</path></harrowfell>"),
       "ELEMENT_VERSION element no valid for the game"},
      {registry("<harrowfell><version>1.0</version></harrowfell>"), "No ELEMENT_PATH element for the game"},
      {registry("<harrowfell><version>1.0</version><path></path></harrowfell>"), "ELEMENT_PATH element no valid for the game"},
  };
  TempDir folder;
  for (const Case& c : cases) {
    const fs::path file = folder / "games.xml";
    // Clears the previous case's file so that the "-" case really finds nothing.
    fs::remove(file);
    if (c.content != "-") writeFile(file, c.content);
    // A fresh instance per case, so no error text carries over from the case before.
    LocalGameConfig games;
    // The content goes into the failure message so that a failing case can be identified.
    EXPECT_FALSE(games.load(file, "harrowfell")) << c.content;
    EXPECT_EQ(games.getLastError(), c.lastError) << c.content;
  }
}

TEST(LocalGameConfigTest, WhatIsNotARegularFileOfSaneSizeIsNotReadAndNeverWaitedFor) {
  TempDir folder;
  const fs::path file = folder / "games.xml";
  // The comment pads a valid entry with 5 << 20 = 5,242,880 spaces, so only its size can make it
  // fail.
  const std::string complete =
      registry("<harrowfell><version>1.0</version><path>/g</path></harrowfell><!--" + std::string(5 << 20, ' ') + "-->");
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(file); }},
      {"a huge file", [&] { writeFile(file, complete); }},
  };
  for (const auto& [name, put] : cases) {
    SCOPED_TRACE(name);
    put();
    LocalGameConfig games;
    EXPECT_FALSE(games.load(file, "harrowfell"));
    EXPECT_EQ(games.getLastError(), "Unable to load XML file");
    // Clears whatever the case put there, whether file, FIFO or folder, before the next one.
    fs::remove_all(file);
  }
}

// Whitespace around the version and path text is trimmed, extra attributes and children are
// ignored, and only the first entry for the game counts, so the second entry's 2.0 never shows.
TEST(LocalGameConfigTest, ReadsTheEntryOfTheGameTrimmed) {
  TempDir folder;
  writeFile(folder / "games.xml",
            registry("<otherworld><version>9</version><path>/other</path></otherworld>"
                     "<harrowfell format=\"x\">\n  <version>\n    1.0.7  \n  </version>\n"
                     "  <path> C:\\Program Files\\Harrowfell </path>\n  <extra/>\n</harrowfell>"
                     "<harrowfell><version>2.0</version><path>/second</path></harrowfell>"));
  LocalGameConfig games;
  ASSERT_TRUE(games.load(folder / "games.xml", "harrowfell")) << games.getLastError();
  EXPECT_EQ(games.getVersion(), "1.0.7");
  EXPECT_EQ(games.getPath(), "C:\\Program Files\\Harrowfell");
  EXPECT_EQ(games.getLastError(), "");
  // Loading again with another name replaces the values on the same object.
  ASSERT_TRUE(games.load(folder / "games.xml", "otherworld"));
  EXPECT_EQ(games.getVersion(), "9");
}

TEST(LocalGameConfigTest, AFailedLoadKeepsWhatItRead) {
  TempDir folder;
  // The shared instance keeps its state between loads; kill at the end releases it for the tests
  // that follow.
  LocalGameConfig* games = LocalGameConfig::getInstance();
  writeFile(folder / "games.xml", registry("<harrowfell><version>1.1</version><path>/g</path></harrowfell>"));
  ASSERT_TRUE(games->load(folder / "games.xml", "harrowfell"));

  // The version is stored before the path is checked.
  writeFile(folder / "games.xml", registry("<harrowfell><version>1.2</version></harrowfell>"));
  EXPECT_FALSE(games->load(folder / "games.xml", "harrowfell"));
  EXPECT_EQ(games->getVersion(), "1.2");
  EXPECT_EQ(games->getPath(), "/g");

  // A later success does not clear the last error.
  writeFile(folder / "games.xml", registry("<harrowfell><version>1.3</version><path>/h</path></harrowfell>"));
  EXPECT_TRUE(games->load(folder / "games.xml", "harrowfell"));
  EXPECT_EQ(games->getVersion(), "1.3");
  EXPECT_EQ(games->getLastError(), "No ELEMENT_PATH element for the game");
  LocalGameConfig::kill();
}

}  // namespace
}  // namespace Quillmoran
