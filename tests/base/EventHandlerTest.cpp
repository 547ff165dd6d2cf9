#include "base/EventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using test::waitFor;

// Records what the loop hands it; id 99 stops the loop from inside.
class RecordingHandler : public EventHandler {
 public:
  std::vector<int32_t> handled;  // touched only on the loop's thread until it ends
  std::vector<int32_t> values;   // of each EventInteger, in the same order
  std::atomic<int> loops{0};
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  std::function<void(int32_t)> onHandle;

 protected:
  void handleEvent(EventPtr event) override {
    handled.push_back(event->id);
    if (const auto* integer = dynamic_cast<const EventInteger*>(event.get())) values.push_back(integer->value);
    if (onHandle) onHandle(event->id);
    if (event->id == 99) stop();
  }
  void onStart() override { started = true; }
  void onLoop() override { ++loops; }
  void onStop() override { stopped = true; }
};

TEST(EventHandlerTest, HandlesEventsInPostingOrderFromManyThreads) {
  RecordingHandler handler;
  std::thread loop([&] { handler.run(1000); });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) handler.postEvent(makeEvent<EventInteger>(1000 + t, i));
    });
  }
  for (auto& poster : posters) poster.join();
  handler.postEvent(makeEvent<Event>(99));
  loop.join();
  ASSERT_EQ(handler.handled.size(), 1001u);
  EXPECT_EQ(handler.handled.back(), 99);
  // Interleaved across posters, but each poster's events in its own order.
  std::vector<std::vector<int32_t>> perPoster(4);
  for (size_t i = 0; i < 1000; ++i) perPoster.at(handler.handled[i] - 1000).push_back(handler.values[i]);
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(perPoster[t].size(), 250u) << "poster " << t;
    for (int i = 0; i < 250; ++i) ASSERT_EQ(perPoster[t][i], i) << "poster " << t;
  }
  EXPECT_TRUE(handler.started);
  EXPECT_TRUE(handler.stopped);
  EXPECT_FALSE(handler.isRunning());
}

TEST(EventHandlerTest, StoppingInsideHandleEventStillDrainsTheQueue) {
  RecordingHandler handler;
  // Queued before the loop runs: handled in order in one drain, including the
  // events behind the one that stops.
  handler.postEvent(makeEvent<Event>(1));
  handler.postEvent(makeEvent<Event>(99));
  handler.postEvent(makeEvent<Event>(2));
  handler.postEvent(makeEvent<Event>(3));
  handler.run(1000);
  EXPECT_EQ(handler.handled, (std::vector<int32_t>{1, 99, 2, 3}));
}

TEST(EventHandlerTest, EventsPostedFromHandleEventAreHandledInTheSameDrain) {
  RecordingHandler handler;
  handler.onHandle = [&](int32_t id) {
    if (id == 1) handler.postEvent(makeEvent<Event>(2));
    if (id == 2) handler.postEvent(makeEvent<Event>(99));
  };
  handler.postEvent(makeEvent<Event>(1));
  handler.run(60000);  // would hang for a minute if the drain missed them
  EXPECT_EQ(handler.handled, (std::vector<int32_t>{1, 2, 99}));
}

TEST(EventHandlerTest, EventsPostedAfterStopAreDroppedAndFreed) {
  RecordingHandler handler;
  handler.postEvent(makeEvent<Event>(99));
  handler.run(1000);
  auto late = makeEvent<Event>(7);
  std::weak_ptr<Event> watch = late;
  handler.postEvent(std::move(late));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(handler.handled, (std::vector<int32_t>{99}));
}

TEST(EventHandlerTest, AnIdleLoopKeepsTurning) {
  RecordingHandler handler;
  std::thread loop([&] { handler.run(10); });
  // Nothing is posted: only the timed wait can make the loop turn.
  EXPECT_TRUE(waitFor([&] { return handler.loops >= 5; }));
  handler.stop();
  loop.join();
  EXPECT_TRUE(handler.stopped);
}

TEST(EventHandlerTest, StopWakesALongWait) {
  RecordingHandler handler;
  std::thread loop([&] { handler.run(3600 * 1000); });
  ASSERT_TRUE(waitFor([&] { return handler.loops >= 1; }));
  handler.stop();
  loop.join();  // returns at once, not after an hour
  EXPECT_TRUE(handler.stopped);
}

TEST(EventHandlerTest, AStopForGoodAlsoHoldsForALoopNotYetStarted) {
  RecordingHandler handler;
  handler.stopPermanently();
  handler.run(3600 * 1000);  // returns at once instead of turning for good
  EXPECT_TRUE(handler.stopped);
  handler.postEvent(makeEvent<Event>(1));
  EXPECT_TRUE(handler.handled.empty());
}

// The owner destroys the handler as soon as its loop has handled the event
// that stops it, while the poster of that event may still be inside
// postEvent. The poster must not touch the handler after that point; the
// sanitizer build turns any such touch into a failure.
TEST(EventHandlerTest, TheOwnerMayDestroyTheHandlerRightAfterTheLastEvent) {
  for (int round = 0; round < 2000; ++round) {
    auto* handler = new RecordingHandler;
    std::thread loop([&] { handler->run(1000); });
    std::thread poster([&] { handler->postEvent(makeEvent<Event>(99)); });
    loop.join();
    delete handler;
    poster.join();
  }
}

}  // namespace
}  // namespace Quillmoran
