// The core's loop driven in-process through a test user interface.
#include "core/Core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "TestSupport.h"
#include "config/Options.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "platform/Platform.h"

namespace Quillmoran {
namespace {

using namespace test;

class TestUI : public UICore {
 public:
  void postEvent(EventPtr event) override {
    std::lock_guard lock(mutex);
    received.push_back(event->id);
  }
  void close() override { postEvent(makeEvent<Event>(EVENT_CLOSE_UI)); }
  std::mutex mutex;
  std::vector<int32_t> received;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstanceLock::setHomeFolderForTests(home_.path());
    logPath_ = platform::executablePath().parent_path() / "logs.log";
    std::error_code ignored;
    logStart_ = fs::exists(logPath_) ? fs::file_size(logPath_) : 0;
    previous_ = fs::current_path();
    fs::current_path(start_.path());
  }
  void TearDown() override {
    Core::kill();
    fs::current_path(previous_);
  }

  // What this test wrote to the log beside the test program.
  std::string newLog() { return readFile(logPath_).substr(logStart_); }

  TempDir home_;
  TempDir start_;  // the folder the launcher is started from
  fs::path previous_;
  fs::path logPath_;
  uintmax_t logStart_ = 0;
};

TEST_F(CoreTest, ANormalRunTurnsUntilTheUserInterfaceQuits) {
  TestUI ui;
  Core* core = Core::getInstance();
  core->setUserInterfaceEntry([core, &ui](LaunchParameters) {
    core->postEvent(makeEvent<EventUIStarted>(&ui));
    core->postEvent(makeEvent<Event>(12345));
    core->postEvent(makeEvent<Event>(EVENT_QUIT));
  });
  LaunchParameters params;
  params.commandLine = "--";  // exactly two dashes: a normal run
  EXPECT_EQ(core->run(params), 0);
  EXPECT_EQ(core->getUI(), &ui);
  // No games registry beside the program: the user is asked for the folder.
  EXPECT_EQ(core->getState(), 20);
  EXPECT_EQ(ui.received, std::vector<int32_t>{EVENT_ASK_INSTALL_PATH});
  EXPECT_EQ(fs::current_path(), platform::executablePath().parent_path());
  // The options were loaded before the user interface started.
  EXPECT_EQ(Options::getInstance()->getFilePath(), "quillmoran.xml");
  EXPECT_EQ(Options::getInstance()->getGlobalDownloadRate(), 40);

  // The first line goes to the start folder, the rest beside the program.
  EXPECT_NE(readFile(start_ / "logs.log")
                .find("Place libre disponible sur " +
                      platform::executablePath().parent_path().string() + " : "),
            std::string::npos);
  const std::string log = newLog();
  const size_t arguments = log.find("Liste d'arguments : <-->");
  const size_t started = log.find("UI démarrée");
  const size_t defined = log.find("UI definie");
  const size_t unknown = log.find(") Unknown event : 12345\n");
  // Other tests may log beside the same program meanwhile: look after our own lines.
  const size_t freed = log.find("Free System Mutex", defined);
  ASSERT_NE(arguments, std::string::npos) << log;
  EXPECT_LT(arguments, started);
  EXPECT_LT(started, defined);
  ASSERT_NE(unknown, std::string::npos) << log;
  const size_t lineStart = log.rfind('\n', unknown);
  EXPECT_EQ(log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 7), "ERROR (");
  EXPECT_NE(freed, std::string::npos);
}

TEST_F(CoreTest, WithoutAUserInterfaceANormalRunEndsAtOnce) {
  LaunchParameters params;
  EXPECT_EQ(Core::getInstance()->run(params), 1);
  EXPECT_NE(newLog().find("No user interface available"), std::string::npos);
  // The lock was given back.
  platform::InstanceLock::Status status;
  auto lock = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  EXPECT_EQ(status, platform::InstanceLock::Status::Acquired);
}

TEST_F(CoreTest, ASecondInstanceEndsSilently) {
  platform::InstanceLock::Status status;
  auto held = platform::InstanceLock::acquire("QuillmoranSystemMutexharrowfell", status);
  ASSERT_EQ(status, platform::InstanceLock::Status::Acquired);
  LaunchParameters params;
  EXPECT_EQ(Core::getInstance()->run(params), 1);
  // Not even the first line, which would go to the start folder.
  EXPECT_FALSE(fs::exists(start_ / "logs.log"));
  EXPECT_EQ(fs::current_path(), start_.path());
}

TEST_F(CoreTest, TheDownloadManagerStartsAndStopsWithTheCore) {
  for (int round = 0; round < 20; ++round) {
    TestUI ui;
    Core* core = Core::getInstance();
    core->setUserInterfaceEntry([core](LaunchParameters) {
      core->postEvent(makeEvent<Event>(EVENT_QUIT));
    });
    EXPECT_EQ(core->run(LaunchParameters{}), 0);
    EXPECT_TRUE(waitFor([] { return Downloader::getInstance()->isRunning(); }));
    Core::kill();  // joins the download manager's loop
  }
}

}  // namespace
}  // namespace Quillmoran
