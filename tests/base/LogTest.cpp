/*
 * Checks what the LOG macro writes: each call appends one line to logs.log in the current folder,
 * made of a padded level label, the calling source file and line in parentheses, and the formatted
 * message. The fixture moves the working folder into a fresh temporary one for each test and back
 * afterwards, so every test starts with no log file. The tests cover long messages, lines from
 * concurrent threads, and something other than a regular file sitting where the log should be.
 */
#include "base/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

class LogTest : public ::testing::Test {
 protected:
  // Must run before any LOG call, since the log lands in whatever folder is current.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::istringstream in(readFile(folder_ / "logs.log"));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  TempDir folder_;
  fs::path previous_;
};

TEST_F(LogTest, LinesHaveTheLabelSourceAndMessage) {
  // Taken one line above the LOG call so that it matches the line number the macro records.
  const int line = __LINE__ + 1;
  LOG(Info, "Version : %s %s", "Harrowfell", "1.0.7");
  LOG(Trace, "plain");
  LOG(Warn, "w");
  LOG(Error, "e %d", 5);
  const std::string file = __FILE__;
  const auto written = lines();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], "INFO  (" + file + ":" + std::to_string(line) + ") Version : Harrowfell 1.0.7");
  EXPECT_EQ(written[1].substr(0, 7), "TRACE (");
  EXPECT_EQ(written[2].substr(0, 7), "WARN  (");
  EXPECT_EQ(written[3].substr(0, 7), "ERROR (");
  // Appends: earlier content stays, and the file ends with LF line ends only.
  LOG(Info, "again");
  EXPECT_EQ(lines().size(), 5u);
  EXPECT_EQ(readFile(folder_ / "logs.log").find('\r'), std::string::npos);
}

TEST_F(LogTest, LongMessagesAreCutToAWholeLine) {
  const std::string huge(10000, 'x');
  LOG(Info, "%s", huge.c_str());
  LOG(Info, "after");
  const std::string content = readFile(folder_ / "logs.log");
  const size_t firstEnd = content.find('\n');
  // The 4096-byte line buffer holds 4095 characters, the line end included.
  EXPECT_EQ(firstEnd, 4094u);
  // The message after the cut one is still written, past the first line end.
  EXPECT_NE(content.find("after", firstEnd), std::string::npos);
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string filler(300, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) LOG(Info, "thread %d line %d %s", t, i, filler.c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  const auto written = lines();
  ASSERT_EQ(written.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : written) {
    const size_t at = line.find(") thread ");
    ASSERT_NE(at, std::string::npos) << line;
    // ") thread " is nine characters, so at + 9 is the digit of the thread number; with eight
    // threads it is always a single digit.
    const int t = line[at + 9] - '0';
    // A line split or merged with another thread's would not end in 300 copies of its own letter.
    EXPECT_EQ(line.substr(line.size() - 300), std::string(300, static_cast<char>('a' + t)));
  }
}

TEST_F(LogTest, WhatStandsInTheLogsPlaceIsLeftAloneAndLoggingGoesOn) {
  TempDir elsewhere;
  struct Case {
    std::string name;
    std::function<void()> put;    // puts something in the log's place
    std::function<void()> check;  // it is still there, untouched
  };
  const fs::path log = folder_ / "logs.log";
  const std::vector<Case> cases = {
      // Opening fails whatever our privileges.
      {"a folder", [&] { fs::create_directories(log / "inside"); },
       [&] { EXPECT_TRUE(fs::is_directory(log / "inside")); }},
      // Nobody reads it: opening must neither block nor wait for a reader.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       [&] { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(log))); }},
      // A link must not make us append to another file...
      {"a link to a file",
       [&] {
         writeFile(elsewhere / "target", "someone else's\n");
         fs::create_symlink(elsewhere / "target", log);
       },
       [&] { EXPECT_EQ(readFile(elsewhere / "target"), "someone else's\n"); }},
      // ... nor create the file it names.
      {"a dangling link", [&] { fs::create_symlink(elsewhere / "created", log); },
       [&] { EXPECT_FALSE(fs::exists(elsewhere / "created")); }},
  };
  // Each case puts its obstacle in place, logs with it there, then removes it and checks that
  // logging resumes into a new file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    for (int i = 0; i < 20; ++i) LOG(Error, "lost %d", i);
    c.check();
    // Nothing else was written anywhere near.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);

    fs::remove_all(log);
    LOG(Info, "after");
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find(") after"), std::string::npos) << written[0];
    // Leaves the folder empty so that the next case can put its obstacle in the log's place.
    fs::remove(log);
  }
}

}  // namespace
}  // namespace Quillmoran
