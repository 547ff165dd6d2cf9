#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/Event.h"

namespace Quillmoran {

// Base of the components that own an event queue and a loop (the core and
// the download manager). handleEvent always runs without the queue lock,
// one event at a time, in posting order.
class EventHandler {
 public:
  EventHandler() = default;
  virtual ~EventHandler() = default;
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  // Callable from any thread. Dropped silently once stop was requested.
  void postEvent(EventPtr event);
  // Turns until stop is requested; an idle turn waits at most timeoutMs.
  void run(long timeoutMs);
  // Callable from any thread, and from inside handleEvent.
  void stop();
  // Like stop, but also for a loop that has not started yet: a later run()
  // returns at once. Owners call it before joining the loop's thread.
  void stopPermanently();

  bool isRunning() const;
  bool isStopRequested() const;

 protected:
  virtual void handleEvent(EventPtr event) = 0;
  virtual void onStart() {}
  virtual void onLoop() {}
  virtual void onStop() {}

 private:
  void drain();

  std::deque<EventPtr> queue_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool stoppedForGood_ = false;
  bool running_ = false;
};

}  // namespace Quillmoran
