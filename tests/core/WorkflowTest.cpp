// The core's dispatcher and state table, driven in-process: a test user
// interface records what the core posts, and the test posts what a user
// would answer. Descriptors come from the test HTTP server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "core/Core.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "system/MinisignSigner.h"

namespace Quillmoran {
namespace {

using namespace test;

// Events as text: the id, then [callback ids] or (error codes).
std::string describe(const Event& event) {
  std::string text = std::to_string(event.id);
  if (const auto* callbacks = dynamic_cast<const EventCallbacks*>(&event)) {
    text += "[";
    for (size_t i = 0; i < callbacks->callbacks.size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(callbacks->callbacks[i]->id);
    }
    text += "]";
  } else if (const auto* error = dynamic_cast<const EventError*>(&event)) {
    text += "(" + error->error.codeText() + ")";
  }
  return text;
}

class RecordingUI : public UICore {
 public:
  void postEvent(EventPtr event) override {
    std::lock_guard lock(mutex_);
    if (event->id != EVENT_PROGRESS) received_.push_back(describe(*event));
  }
  void close() override { postEvent(makeEvent<Event>(EVENT_CLOSE_UI)); }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

const std::string kRegistry =
    "<GamesConfigurations version=\"1\"><harrowfell><version>1.0</version><path>.</path></harrowfell>"
    "</GamesConfigurations>";

std::string descriptor(const std::string& gameVersion, const std::string& files = "") {
  return "<Quillmoran version=\"0.57\" path=\"p\" nux=\"n\"><version>" + gameVersion + "</version>" + files +
         "</Quillmoran>";
}

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILLMORAN_DESCRIPTOR_BASE_URL", server_.url("/files/").c_str(), 1);
    previous_ = fs::current_path();
    fs::current_path(game_.path());
  }
  void TearDown() override {
    if (loop_.joinable()) {
      Core::getInstance()->stop();
      loop_.join();
    }
    Core::kill();
    fs::current_path(previous_);
  }

  void start() {
    Core* core = Core::getInstance();
    Downloader::getInstance()->start(core);
    loop_ = std::thread([core] { static_cast<EventHandler&>(*core).run(100); });
    core->postEvent(makeEvent<EventUIStarted>(&ui_));
  }
  // Everything posted to the interface, once it holds `count` events.
  std::vector<std::string> uiEvents(size_t count) {
    EXPECT_TRUE(waitFor([&] { return ui_.received().size() >= count; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(ui_.received());
    return ui_.received();
  }
  // Serves a descriptor with its signature, made with the key the launcher
  // trusts.
  void serveDescriptor(const std::string& name, const std::string& text) {
    server_.addFile(name, text);
    const fs::path file = signing_ / name;
    writeFile(file, text);
    minisign::SecretKey key;
    std::string error;
    std::string signature;
    ASSERT_TRUE(minisign::readSecretKeyFile(demoKeyFile(), key, error)) << error;
    ASSERT_TRUE(minisign::signFile(key, file, "quillmoran-descriptor:" + name, signature, error)) << error;
    server_.addFile(name + ".minisig", signature);
  }
  void post(int32_t id) { Core::getInstance()->postEvent(makeEvent<Event>(id)); }
  int descriptorRequests() const {
    int count = 0;
    for (const std::string& request : server_.requests()) count += request.find(".xml") != std::string::npos;
    return count;
  }

  HttpTestServer server_;
  TempDir game_;
  TempDir signing_;
  fs::path previous_;
  RecordingUI ui_;
  std::thread loop_;
};

TEST_F(WorkflowTest, AnswersToTheFolderQuestion) {
  start();  // no games registry
  EXPECT_EQ(uiEvents(1), std::vector<std::string>{"9"});
  EXPECT_EQ(Core::getInstance()->getState(), 20);

  struct Step {
    std::function<void()> post;
    std::vector<std::string> thenPosted;  // what the interface receives next
  };
  const std::vector<Step> steps = {
      // Nothing to do with these while the folder is asked for.
      {[this] { post(EVENT_PLAY); }, {}},
      {[this] { post(EVENT_OPTIONS_SAVED); }, {}},
      {[this] { Core::getInstance()->postEvent(makeEvent<EventText>(EVENT_PATH_CHOSEN, "/nonexistent")); },
       {"21(30200)", "13[41]"}},
      {[this] { post(EVENT_DIALOG_CANCELLED); }, {"2"}},
  };
  std::vector<std::string> expected = {"9"};
  int marker = 1000;
  for (const Step& step : steps) {
    step.post();
    // An event the core does not know: once it is logged, every event
    // before it was handled.
    post(++marker);
    EXPECT_TRUE(waitFor([&] {
      return readFile(game_ / "logs.log").find("Unknown event : " + std::to_string(marker)) != std::string::npos;
    }));
    expected.insert(expected.end(), step.thenPosted.begin(), step.thenPosted.end());
    EXPECT_EQ(ui_.received(), expected);
  }
  EXPECT_EQ(Core::getInstance()->getState(), 20);
}

TEST_F(WorkflowTest, ADescriptorThatCannotBeFetchedIsTriedThreeTimes) {
  writeFile(game_ / "games.xml", kRegistry);
  start();
  EXPECT_EQ(uiEvents(1), std::vector<std::string>{"11[41]"});
  EXPECT_EQ(Core::getInstance()->getState(), 21);

  // A failed download with no record is the new launcher's.
  Core::getInstance()->postEvent(makeEvent<EventInteger>(EVENT_DOWNLOAD_FAILED, 77));
  post(EVENT_PLAY);  // ignored outside the state 40
  Core::getInstance()->postEvent(makeEvent<EventText>(EVENT_PATH_CHOSEN, game_.path().string()));
  EXPECT_EQ(uiEvents(3), (std::vector<std::string>{"11[41]", "21(30101)", "35[41]"}));

  // Each confirmed options dialog tries again; after the third failure the
  // fourth attempt is not made.
  post(EVENT_OPTIONS_SAVED);
  EXPECT_EQ(uiEvents(4).back(), "11[41]");
  post(EVENT_OPTIONS_SAVED);
  EXPECT_EQ(uiEvents(5).back(), "11[41]");
  post(EVENT_OPTIONS_SAVED);
  EXPECT_EQ(uiEvents(7), (std::vector<std::string>{"11[41]", "21(30101)", "35[41]", "11[41]", "11[41]",
                                                   "21(30100)", "44[41]"}));
  EXPECT_EQ(descriptorRequests(), 3);
  post(EVENT_EXIT);
  EXPECT_EQ(uiEvents(8).back(), "2");
}

TEST_F(WorkflowTest, AGameFileThatFailsGetsOneOfferThenEndsTheRun) {
  writeFile(game_ / "games.xml", kRegistry);
  serveDescriptor("harrowfell_1.0.xml",
                  descriptor("1.1", "<file type=\"patch\"><path crc=\"12345678\">" + server_.url("/status/404") +
                                        "/missing.7z</path></file>"));
  start();
  EXPECT_EQ(uiEvents(5), (std::vector<std::string>{"8", "7", "14", "17", "11[41,25]"}));
  EXPECT_EQ(Core::getInstance()->getState(), 31);
  // The options confirmed (and their callback): no new step of the workflow,
  // the download manager tries again; a second failure is final, with the
  // transfer's own code.
  post(EVENT_OPTIONS_SAVED);
  post(EVENT_OPTIONS_SAVED);
  EXPECT_EQ(uiEvents(7), (std::vector<std::string>{"8", "7", "14", "17", "11[41,25]", "21(20102)", "44[41]"}));
}

TEST_F(WorkflowTest, NothingToUpdateLaunchesAtOnce) {
  writeFile(game_ / "games.xml", kRegistry);
  serveDescriptor("harrowfell_1.0.xml", descriptor("1.0"));
  start();
  // No window shown: the interface is only told to close.
  EXPECT_EQ(uiEvents(1), std::vector<std::string>{"2"});
  EXPECT_EQ(Core::getInstance()->getState(), 21);
  EXPECT_TRUE(waitFor([&] { return readFile(game_ / "logs.log").find("Lancement du jeu") != std::string::npos; }));
  // Play means nothing once launched.
  post(EVENT_PLAY);
  post(EVENT_QUIT);
  loop_.join();
  EXPECT_EQ(ui_.received(), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace Quillmoran
