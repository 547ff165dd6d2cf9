#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/EventHandler.h"

namespace Quillmoran::test {

// A real EventHandler that keeps every event it handles, in order. Either
// its loop runs on a thread of its own (startLoop), or the events posted so
// far are handled at once with drainNow (which ends it for good).
class EventRecorder : public EventHandler {
 public:
  ~EventRecorder() override { stopLoop(); }

  void startLoop() {
    thread_ = std::thread([this] { run(20); });
  }
  void stopLoop() {
    stopPermanently();
    if (thread_.joinable()) thread_.join();
  }
  void drainNow() {
    stopPermanently();
    run(0);
  }

  std::vector<EventPtr> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> result;
    for (const EventPtr& event : events()) result.push_back(event->id);
    return result;
  }
  std::vector<int32_t> idsExcept(int32_t skipped) const {
    std::vector<int32_t> result;
    for (int32_t id : ids()) {
      if (id != skipped) result.push_back(id);
    }
    return result;
  }
  size_t count(int32_t id) const {
    const std::vector<int32_t> all = ids();
    return static_cast<size_t>(std::count(all.begin(), all.end(), id));
  }
  bool waitForCount(int32_t id, size_t wanted,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    return waitFor([&] { return count(id) >= wanted; }, timeout);
  }
  // The events of one class, in order.
  template <typename T>
  std::vector<std::shared_ptr<T>> eventsOf(int32_t id) const {
    std::vector<std::shared_ptr<T>> result;
    for (const EventPtr& event : events()) {
      if (event->id == id) result.push_back(std::static_pointer_cast<T>(event));
    }
    return result;
  }

 protected:
  void handleEvent(EventPtr event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EventPtr> events_;
  std::thread thread_;
};

}  // namespace Quillmoran::test
