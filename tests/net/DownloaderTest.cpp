// The download manager with real transfers: queue, limits, retry, resume by
// memo, and its shutdown.
#include "net/Downloader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "EventRecorder.h"
#include "NetTestSupport.h"
#include "config/Options.h"
#include "system/Crc.h"

namespace Quillmoran {
namespace {

using namespace test;

uint32_t crcOf(const std::string& content) {
  return updateCrc(0, content.data(), content.size());
}

std::string hex(uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_ALL);
    previous_ = fs::current_path();
    fs::current_path(work_.path());
    Options::getInstance()->setProxyEnabled(false);
    parent_.startLoop();
  }
  void TearDown() override {
    Downloader::kill();
    parent_.stopLoop();
    fs::current_path(previous_);
    Options::kill();
    curl_global_cleanup();
  }

  Downloader* startManager() {
    Downloader* manager = Downloader::getInstance();
    manager->start(&parent_);
    return manager;
  }
  std::string log() const { return readFile(work_ / "logs.log"); }
  // The ids of the parent's events, progress left out.
  std::vector<int32_t> outcomes() const { return parent_.idsExcept(EVENT_DOWNLOAD_PROGRESS); }

  TempDir work_;
  fs::path previous_;
  EventRecorder parent_;
  HttpTestServer server_;
};

TEST_F(DownloaderTest, ADownloadEndsDoneWithItsMemo) {
  const std::string content = randomBytes(400000);
  server_.addFile("game.pak", content);
  const uint32_t crc = crcOf(content);
  Downloader* manager = startManager();
  const fs::path destination = work_ / "_quillmoran" / "game.pak";
  EXPECT_EQ(manager->addDownload(server_.url("/files/game.pak"), crc, destination), 0);
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1));
  EXPECT_EQ(parent_.eventsOf<EventInteger>(EVENT_DOWNLOAD_DONE)[0]->value, 0);
  EXPECT_EQ(readFile(destination), content);
  EXPECT_EQ(readFile(work_ / "_quillmoran" / "game.pak.crc"), hex(crc));
  const auto records = manager->snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, DownloadState::Finished);
  EXPECT_EQ(manager->activeTransfers(), 0);
  EXPECT_NE(log().find("Un Download en état starting id0 " + server_.url("/files/game.pak")),
            std::string::npos);
}

TEST_F(DownloaderTest, NoMoreThanTwoTransfersRunAtOnce) {
  std::vector<std::string> contents;
  Downloader* manager = startManager();
  for (int i = 0; i < 5; ++i) {
    contents.push_back(randomBytes(300000, static_cast<unsigned>(i + 1)));
    const std::string name = "file" + std::to_string(i);
    server_.addFile(name, contents.back());
    EXPECT_EQ(manager->addDownload(server_.url("/slow/600000/" + name), 0, work_ / name), i);
  }
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 5, std::chrono::seconds(60)));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(readFile(work_ / ("file" + std::to_string(i))), contents[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(server_.requests().size(), 5u);
  EXPECT_EQ(server_.maxActive(), 2);
}

// What a start does with what it finds: skip, resume or fresh.
TEST_F(DownloaderTest, TheMemoDecidesBetweenSkipResumeAndFresh) {
  const std::string content = randomBytes(200000);
  const uint32_t crc = crcOf(content);
  const std::string partial = content.substr(0, 80000);
  struct Case {
    std::string name;
    std::string existing;            // destination content; "none" for no file
    std::optional<std::string> memo;  // memo content, if any
    uint32_t expectedCrc;
    std::string range;  // of the request; "" when no request is expected
  };
  const std::vector<Case> cases = {
      {"complete", content, std::nullopt, crc, ""},
      {"partial, memo", partial, hex(crc), crc, "bytes=80000-"},
      {"partial, lower-case memo", partial, "crc: " + [&] {
         std::string text = hex(crc);
         for (char& c : text) c = static_cast<char>(std::tolower(c));
         return text;
       }(), crc, "bytes=80000-"},
      {"partial, long memo", partial, hex(crc) + "ABCDEF", crc, "bytes=80000-"},
      {"partial, short memo", partial, hex(crc).substr(1), crc, "-"},
      {"partial, memo of another version", partial, hex(crc ^ 1), crc, "-"},
      {"partial, no memo", partial, std::nullopt, crc, "-"},
      {"partial, checksum unknown", partial, hex(0), 0, "-"},
      {"no file, memo", "none", hex(crc), crc, "-"},
  };
  Downloader* manager = startManager();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string name = "game" + std::to_string(i) + ".pak";
    server_.addFile(name, content);
    const fs::path destination = work_ / name;
    if (c.existing != "none") writeFile(destination, c.existing);
    if (c.memo) writeFile(work_ / (name + ".crc"), *c.memo);
    const size_t requestsBefore = server_.requests().size();
    const int32_t id = manager->addDownload(server_.url("/files/" + name), c.expectedCrc, destination);
    ASSERT_TRUE(waitFor([&] {
      for (const auto& done : parent_.eventsOf<EventInteger>(EVENT_DOWNLOAD_DONE)) {
        if (done->value == id) return true;
      }
      return false;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(readFile(destination), content);
    const auto requests = server_.requests();
    if (c.range.empty()) {
      EXPECT_EQ(requests.size(), requestsBefore);
      EXPECT_FALSE(fs::exists(work_ / (name + ".crc")));  // a skip leaves the memo alone
    } else {
      ASSERT_EQ(requests.size(), requestsBefore + 1);
      EXPECT_EQ(requests.back(), "GET /files/" + name + " range=" + c.range + " active=1");
      EXPECT_EQ(readFile(work_ / (name + ".crc")), hex(c.expectedCrc));
    }
  }
  EXPECT_NE(log().find("File allready present, bypassing download"), std::string::npos);
  EXPECT_NE(log().find("File incomplete, resuming download"), std::string::npos);
}

TEST_F(DownloaderTest, AMemoWithALeadingZeroIsReadBack) {
  // A file whose CRC-32 starts with a zero digit.
  std::string content;
  for (unsigned seed = 1;; ++seed) {
    content = randomBytes(5000, seed);
    if (crcOf(content) < 0x10000000u) break;
  }
  const uint32_t crc = crcOf(content);
  server_.addFile("game.pak", content);
  writeMemo(work_ / "game.pak.crc", crc);
  EXPECT_EQ(readFile(work_ / "game.pak.crc"), hex(crc));
  EXPECT_EQ(hex(crc)[0], '0');
  bool found = false;
  EXPECT_EQ(readMemo(work_ / "game.pak.crc", found), crc);
  EXPECT_TRUE(found);
  writeFile(work_ / "bad.crc", "no digits here");
  EXPECT_EQ(readMemo(work_ / "bad.crc", found), 0u);
  EXPECT_TRUE(found);
  EXPECT_EQ(readMemo(work_ / "missing.crc", found), 0u);
  EXPECT_FALSE(found);
}

TEST_F(DownloaderTest, TheAutomaticRetryResumesAfterADroppedConnection) {
  const std::string content = randomBytes(500000);
  server_.addFile("game.pak", content);
  const uint32_t crc = crcOf(content);
  Downloader* manager = startManager();
  // Slow enough for progress samples on both sides of the drop.
  const std::string path = "/slow/200000/drop/300000/game.pak";
  manager->addDownload(server_.url(path), crc, work_ / "game.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1, std::chrono::seconds(60)))
      << log();
  EXPECT_TRUE(readFile(work_ / "game.pak") == content);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], "GET " + path + " range=bytes=300000- active=1");
  // The first failure is only in the log.
  EXPECT_EQ(outcomes(), std::vector<int32_t>{EVENT_DOWNLOAD_DONE});
  EXPECT_NE(log().find("Nouvelle tentative id0 "), std::string::npos);
  // Progress is of the whole file: the offset is added to what the resumed
  // transfer counts (200000 bytes, of 200000).
  size_t afterTheDrop = 0;
  for (const auto& progress : parent_.eventsOf<DownloadProgressEvent>(EVENT_DOWNLOAD_PROGRESS)) {
    EXPECT_LE(progress->done, 500000.0);
    if (progress->total > 0) {
      EXPECT_EQ(progress->total, 500000.0);
    }
    if (progress->done > 300000.0) ++afterTheDrop;
  }
  EXPECT_GE(afterTheDrop, 1u);
}

TEST_F(DownloaderTest, AFileOfMoreThanTwoGibibytesResumes) {
  // Sparse files: 2 GiB of zeros (no disk space used), then real bytes.
  const int64_t zeros = int64_t{1} << 31;
  const std::string tail = randomBytes(100000);
  const fs::path source = work_ / "big-source.pak";
  {
    std::ofstream out(source, std::ios::binary);
    out.seekp(zeros);
    out << tail;
  }
  fs::create_symlink(source, server_.root() / "big.pak");
  uint32_t crc = 0;
  const std::string block(1 << 20, '\0');
  for (int64_t done = 0; done < zeros; done += static_cast<int64_t>(block.size())) {
    crc = updateCrc(crc, block.data(), block.size());
  }
  crc = updateCrc(crc, tail.data(), tail.size());
  const fs::path destination = work_ / "big.pak";
  {
    std::ofstream out(destination, std::ios::binary);
    out.seekp(zeros);
    out << tail.substr(0, 40000);
  }
  writeFile(work_ / "big.pak.crc", hex(crc));

  Downloader* manager = startManager();
  manager->addDownload(server_.url("/files/big.pak"), crc, destination);
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1, std::chrono::seconds(120))) << log();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /files/big.pak range=bytes=" + std::to_string(zeros + 40000) +
                             "- active=1");
  EXPECT_EQ(manager->snapshot()[0].resumeOffset, zeros + 40000);
  ASSERT_EQ(static_cast<int64_t>(fs::file_size(destination)), zeros + 100000);
  std::ifstream in(destination, std::ios::binary);
  in.seekg(zeros);
  std::string arrived(100000, '\0');
  in.read(arrived.data(), 100000);
  EXPECT_EQ(arrived, tail);
}

TEST_F(DownloaderTest, AServerThatCannotResumeGetsAFreshTransferNext) {
  const std::string content = randomBytes(200000);
  server_.addFile("game.pak", content);
  FtpTestServer ftp({.refuseRest = true});
  ftp.addFile("game.pak", content);
  const uint32_t crc = crcOf(content);
  const std::vector<std::string> urls = {
      server_.url("/norange/game.pak"),
      // A 206 that does not say where its body starts ("bytes */N").
      server_.url("/badrange/game.pak"),
      ftp.url("game.pak"),
  };
  Downloader* manager = startManager();
  for (size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    const fs::path destination = work_ / ("game" + std::to_string(i) + ".pak");
    writeFile(destination, content.substr(0, 50000));
    writeFile(memoPath(destination), hex(crc));
    manager->addDownload(urls[i], crc, destination);
    ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, i + 1, std::chrono::seconds(30)))
        << log();
    EXPECT_TRUE(readFile(destination) == content);
  }
  EXPECT_EQ(outcomes(), std::vector<int32_t>(urls.size(), EVENT_DOWNLOAD_DONE));
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{
                                    "GET /norange/game.pak range=bytes=50000- active=1",
                                    "GET /norange/game.pak range=- active=1",
                                    "GET /badrange/game.pak range=bytes=50000- active=1",
                                    "GET /badrange/game.pak range=- active=1",
                                }));
  const auto commands = ftp.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR game.pak"), 1);
}

// The memo vouches for the version and the size is complete, but one byte is
// wrong. Whether the server answers "nothing past the end" (416) or ignores
// the range, the file must be fetched whole: never reported done as it is,
// never resumed for ever.
class DamagedFileTest : public DownloaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedFileTest, ADamagedFileOfFullSizeIsFetchedAnew) {
  const std::string path = GetParam();
  const std::string content = randomBytes(200000);
  server_.addFile("game.pak", content);
  const uint32_t crc = crcOf(content);
  std::string damaged = content;
  damaged[1234] ^= 0x40;
  writeFile(work_ / "game.pak", damaged);
  writeFile(work_ / "game.pak.crc", hex(crc));
  Downloader* manager = startManager();
  manager->addDownload(server_.url(path), crc, work_ / "game.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1, std::chrono::seconds(30))) << log();
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
  EXPECT_EQ(outcomes(), (std::vector<int32_t>{EVENT_DOWNLOAD_DONE}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET " + path + " range=bytes=200000- active=1");
  EXPECT_EQ(requests[1], "GET " + path + " range=- active=1");
}

INSTANTIATE_TEST_SUITE_P(RangeOrNot, DamagedFileTest,
                         ::testing::Values("/files/game.pak", "/norange/game.pak"));

TEST_F(DownloaderTest, TwoFailuresAreReportedAndOnlyNewOptionsBringAThirdTry) {
  Downloader* manager = startManager();
  EXPECT_EQ(manager->addDownload(server_.url("/status/404"), 0, work_ / "game.pak"), 0);
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_FAILED, 1, std::chrono::seconds(30)));
  EXPECT_EQ(outcomes(), (std::vector<int32_t>{EVENT_DOWNLOAD_ERROR, EVENT_DOWNLOAD_FAILED}));
  const auto error = parent_.eventsOf<EventError>(EVENT_DOWNLOAD_ERROR)[0]->error;
  EXPECT_EQ(error.codeText(), "20102");
  EXPECT_EQ(parent_.eventsOf<EventInteger>(EVENT_DOWNLOAD_FAILED)[0]->value, 0);
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(manager->snapshot()[0].state, DownloadState::Waiting);
  // Waiting stays waiting across scans...
  ASSERT_TRUE(waitFor([&] { return log().find("Un Download est en attente id0") != std::string::npos; }));
  EXPECT_EQ(server_.requests().size(), 2u);
  // ...until the options change: two more tries.
  manager->postEvent(makeEvent<Event>(EVENT_OPTIONS_CHANGED));
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_FAILED, 2, std::chrono::seconds(30)));
  EXPECT_EQ(server_.requests().size(), 4u);
  EXPECT_NE(log().find("Probleme avec le Download " + server_.url("/status/404")),
            std::string::npos);
}

TEST_F(DownloaderTest, AddingAFinishedUrlAgainReportsItDoneWithoutATransfer) {
  server_.addFile("game.pak", "content");
  Downloader* manager = startManager();
  const int32_t id = manager->addDownload(server_.url("/files/game.pak"), 0, work_ / "game.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1));
  // The record keeps its own destination.
  EXPECT_EQ(manager->addDownload(server_.url("/files/game.pak"), 0, work_ / "other.pak"), id);
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 2));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(work_ / "other.pak"));
  EXPECT_NE(log().find("Un Download a été redemandé id0 "), std::string::npos);
}

TEST_F(DownloaderTest, AddingAUrlThatIsDownloadingLeavesItsTransferAlone) {
  const std::string content = randomBytes(400000);
  server_.addFile("game.pak", content);
  Downloader* manager = startManager();
  const std::string url = server_.url("/slow/300000/game.pak");
  const int32_t id = manager->addDownload(url, 0, work_ / "game.pak");
  ASSERT_TRUE(waitFor([&] {
    const auto records = manager->snapshot();
    return !records.empty() && records[0].state == DownloadState::Downloading;
  }));
  EXPECT_EQ(manager->addDownload(url, 0, work_ / "game.pak"), id);
  EXPECT_EQ(manager->snapshot()[0].state, DownloadState::Downloading);
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1, std::chrono::seconds(30)));
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
  // Let one more scan pass: nothing starts a second transfer.
  ASSERT_TRUE(waitFor([&] { return log().find("Un download est terminé id0") != std::string::npos; }));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(parent_.count(EVENT_DOWNLOAD_DONE), 1u);
}

TEST_F(DownloaderTest, TwoAddsOfANewUrlBeforeTheLoopSeesThemShareOneRecord) {
  server_.addFile("game.pak", "content");
  Downloader* manager = Downloader::getInstance();
  const int32_t first = manager->addDownload(server_.url("/files/game.pak"), 0, work_ / "game.pak");
  const int32_t second = manager->addDownload(server_.url("/files/game.pak"), 0, work_ / "game.pak");
  const int32_t other = manager->addDownload(server_.url("/files/other.pak"), 0, work_ / "other.pak");
  EXPECT_EQ(first, second);
  EXPECT_EQ(other, first + 1);
  manager->start(&parent_);
  // Starting does not hand out the same ids again.
  EXPECT_EQ(manager->addDownload(server_.url("/files/third.pak"), 0, work_ / "third.pak"),
            first + 2);
  ASSERT_TRUE(waitFor([&] { return manager->snapshot().size() == 3; }));
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1));
  EXPECT_EQ(manager->snapshot().size(), 3u);
}

TEST_F(DownloaderTest, AnAddedDownloadStartsWithoutWaitingForTheScan) {
  server_.addFile("first.pak", "first");
  server_.addFile("second.pak", "second");
  Downloader* manager = Downloader::getInstance();
  // Only the scan at start would happen within the test.
  manager->setScanPeriod(std::chrono::hours(1));
  manager->start(&parent_);
  ASSERT_TRUE(waitFor([&] {
    return log().find("Execution d'un evenement planifié") != std::string::npos;
  }));
  // Queued one after the other, as the core does.
  manager->addDownload(server_.url("/files/first.pak"), 0, work_ / "first.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 1, std::chrono::seconds(60)));
  manager->addDownload(server_.url("/files/second.pak"), 0, work_ / "second.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 2, std::chrono::seconds(60)));
  EXPECT_EQ(readFile(work_ / "second.pak"), "second");
  // Asked for again: reported done again, also at once.
  manager->addDownload(server_.url("/files/first.pak"), 0, work_ / "first.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_DONE, 3, std::chrono::seconds(60)));
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(DownloaderTest, AFileSystemErrorAtStartIsReportedAsAFailedTransfer) {
  server_.addFile("game.pak", "content");
  server_.addFile("other.pak", "content");
  const uint32_t crc = crcOf("content");
  // A memo that cannot be replaced: a folder with something in it.
  fs::create_directories(work_ / "game.pak.crc" / "inside");
  // A destination whose size cannot be measured, with a memo that would
  // let it resume.
  fs::create_directories(work_ / "other.pak" / "inside");
  writeFile(work_ / "other.pak.crc", hex(crc));
  Downloader* manager = startManager();
  manager->addDownload(server_.url("/files/game.pak"), crc, work_ / "game.pak");
  manager->addDownload(server_.url("/files/other.pak"), crc, work_ / "other.pak");
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_FAILED, 2, std::chrono::seconds(30))) << log();
  for (const auto& error : parent_.eventsOf<EventError>(EVENT_DOWNLOAD_ERROR)) {
    EXPECT_EQ(error->error.codeText(), "20105");
  }
  EXPECT_EQ(parent_.count(EVENT_DOWNLOAD_DONE), 0u);
  EXPECT_TRUE(server_.requests().empty());
  for (const URLElem& record : manager->snapshot()) EXPECT_EQ(record.state, DownloadState::Waiting);
  EXPECT_EQ(manager->activeTransfers(), 0);
}

// Drives the manager's handlers directly, without its loop.
class HandDrivenDownloader : public Downloader {
 public:
  explicit HandDrivenDownloader(EventHandler* parent) { parent_ = parent; }
  using Downloader::handleEvent;
  using Downloader::scan;
};

TEST_F(DownloaderTest, ProgressIsOfTheWholeFileWithASpeedFromTheLastSample) {
  const std::string content = randomBytes(5000100);
  server_.addFile("game.pak", content);
  writeFile(work_ / "game.pak", content.substr(0, 5000000));
  writeFile(work_ / "game.pak.crc", hex(crcOf(content)));
  HandDrivenDownloader manager(&parent_);
  // The server holds the resumed transfer, so the record stays Downloading
  // with its offset while the samples come in.
  manager.handleEvent(
      makeEvent<EventURLPathID>(server_.url("/stall/game.pak"), crcOf(content), work_ / "game.pak", 3));
  manager.scan();
  ASSERT_EQ(manager.snapshot()[0].state, DownloadState::Downloading);
  EXPECT_EQ(manager.snapshot()[0].resumeOffset, 5000000);
  manager.handleEvent(makeEvent<EventDownloadStepProgress>(100.0, 600000.0, 500, 3));
  manager.handleEvent(makeEvent<EventDownloadStepProgress>(100.0, 1000000.0, 500, 3));
  manager.handleEvent(makeEvent<EventDownloadStepProgress>(100.0, 1.0, 500, 99));  // unknown id
  ASSERT_TRUE(parent_.waitForCount(EVENT_DOWNLOAD_PROGRESS, 2));
  const auto progress = parent_.eventsOf<DownloadProgressEvent>(EVENT_DOWNLOAD_PROGRESS);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]->speed, 1200000.0);
  EXPECT_EQ(progress[1]->total, 5000100.0);
  EXPECT_EQ(progress[1]->done, 6000000.0);
  EXPECT_EQ(progress[1]->speed, 800000.0);
  EXPECT_EQ(progress[1]->downloadId, 3);
  // Unknown ids and events are dropped; the latter with a line in the log.
  manager.handleEvent(makeEvent<Event>(4242));
  EXPECT_NE(log().find("Unknown event : 4242\n"), std::string::npos);
  // Destroying the manager aborts the held transfer and waits for it.
}

TEST_F(DownloaderTest, TheManagerStartsAndStopsCleanlyInALoop) {
  server_.addFile("game.pak", randomBytes(1000));
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    if (!waitFor([&] { return finished.load(); }, std::chrono::seconds(240))) {
      std::fprintf(stderr, "start/stop loop hung\n");
      std::abort();
    }
  });
  for (int round = 0; round < 20; ++round) {
    EventRecorder parent;
    parent.startLoop();
    {
      Downloader manager;
      manager.start(&parent);
      if (round % 4 == 1) {
        // A transfer that would hold for minutes: shutdown aborts it.
        const size_t requests = server_.requests().size();
        manager.addDownload(server_.url("/stall/game.pak"), 0, work_ / "game.pak");
        EXPECT_TRUE(waitFor([&] { return server_.requests().size() > requests; }));
        EXPECT_EQ(manager.activeTransfers(), 1);
      } else if (round % 4 == 2) {
        manager.addDownload(server_.url("/files/game.pak"), 0, work_ / "game.pak");
      }
      manager.shutdown();
      EXPECT_FALSE(manager.isRunning());
    }
    parent.stopLoop();
  }
  finished = true;
  watchdog.join();
}

}  // namespace
}  // namespace Quillmoran
