#include "base/EventHandler.h"

#include <chrono>

namespace Quillmoran {

// Posters wake the loop while still holding the lock: once they let go, the
// owner may take the last event, stop and be destroyed at once, so the
// unlock must be the last thing a poster does with this object.
void EventHandler::postEvent(EventPtr event) {
  std::lock_guard lock(mutex_);
  if (stopRequested_) return;
  queue_.push_back(std::move(event));
  wake_.notify_all();
}

void EventHandler::stop() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  wake_.notify_all();
}

void EventHandler::stopPermanently() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  stoppedForGood_ = true;
  wake_.notify_all();
}

bool EventHandler::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool EventHandler::isStopRequested() const {
  std::lock_guard lock(mutex_);
  return stopRequested_;
}

void EventHandler::run(long timeoutMs) {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    stopRequested_ = stoppedForGood_;
  }
  onStart();
  while (!isStopRequested()) {
    onLoop();
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty() && !stopRequested_) {
        wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
      }
    }
    drain();
  }
  // Events posted before the stop are still handled.
  drain();
  onStop();
  std::lock_guard lock(mutex_);
  running_ = false;
}

void EventHandler::drain() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    EventPtr event = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    handleEvent(std::move(event));
    lock.lock();
  }
}

}  // namespace Quillmoran
