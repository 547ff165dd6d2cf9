#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorContainer.h"

namespace Quillmoran {

// Event ids. Numbers are fixed: they appear in logs ("Unknown event : %i").
enum EventId : int32_t {
  EVENT_DIALOG_CANCELLED = 1,
  EVENT_CLOSE_UI = 2,
  EVENT_UI_STARTED = 3,
  EVENT_QUIT = 4,
  EVENT_PATH_CHOSEN = 5,
  EVENT_READY_TO_PLAY = 6,
  EVENT_UPDATE_STARTED = 7,
  EVENT_SHOW_WINDOW = 8,
  EVENT_ASK_INSTALL_PATH = 9,
  EVENT_NETWORK_PROBLEM = 11,
  EVENT_RESTART_NEEDED = 12,
  EVENT_INVALID_INSTALL_PATH = 13,
  EVENT_STATUS_UPDATING_GAME = 14,
  EVENT_STATUS_UPDATING_LAUNCHER = 15,
  EVENT_STATUS_UPDATE_COMPLETE = 16,
  EVENT_STATUS_DOWNLOADING = 17,
  EVENT_STATUS_INSTALLING = 18,
  EVENT_STATUS_DOWNLOADING_LAUNCHER = 19,
  EVENT_STATUS_RESTARTING = 20,
  EVENT_ERROR = 21,
  EVENT_TRANSFER_ERROR = 22,
  EVENT_DOWNLOAD_ERROR = 23,
  EVENT_OPTIONS_SAVED = 25,
  EVENT_PLAY = 26,
  EVENT_TRANSFER_PROGRESS = 27,
  EVENT_TRANSFER_DONE = 28,
  EVENT_TRANSFER_FAILED = 29,
  EVENT_DOWNLOAD_PROGRESS = 30,
  EVENT_DOWNLOAD_DONE = 31,
  EVENT_PROGRESS = 32,
  EVENT_DOWNLOAD_FAILED = 33,
  EVENT_OPTIONS_CHANGED = 34,
  EVENT_LAUNCHER_DOWNLOAD_FAILED = 35,
  EVENT_RESTART = 40,
  EVENT_EXIT = 41,
  EVENT_NETWORK_FATAL = 44,
  EVENT_INSTALL_FAILED = 45,
  EVENT_ADD_DOWNLOAD = 47,
};

class UICore;

// Events are immutable once posted and travel as shared_ptr<Event>.
class Event {
 public:
  explicit Event(int32_t id) : id(id) {}
  virtual ~Event() = default;
  int32_t id;
};

using EventPtr = std::shared_ptr<Event>;

class EventText : public Event {
 public:
  EventText(int32_t id, std::string text) : Event(id), text(std::move(text)) {}
  std::string text;
};

class EventError : public Event {
 public:
  EventError(int32_t id, const ErrorContainer& error) : Event(id), error(error) {}
  ErrorContainer error;
};

// The callbacks are posted back to the core by the user interface, according
// to the user's answer to the notice the id stands for.
class EventCallbacks : public Event {
 public:
  EventCallbacks(int32_t id, std::vector<EventPtr> callbacks)
      : Event(id), callbacks(std::move(callbacks)) {}
  std::vector<EventPtr> callbacks;
};

class EventRatio : public Event {
 public:
  // Arguments in (done, total, speed) order; stored as total, done, speed.
  EventRatio(double done, double total, double speed)
      : Event(EVENT_PROGRESS), total(total), done(done), speed(speed) {}
  double total;
  double done;
  double speed;  // bytes per second
};

class EventInteger : public Event {
 public:
  EventInteger(int32_t id, int32_t value) : Event(id), value(value) {}
  int32_t value;
};

class EventUIStarted : public Event {
 public:
  explicit EventUIStarted(UICore* ui) : Event(EVENT_UI_STARTED), ui(ui) {}
  UICore* ui;  // not owned
};

class EventURLPathID : public Event {
 public:
  EventURLPathID(std::string url, uint32_t expectedCrc, std::filesystem::path destination,
                 int32_t downloadId)
      : Event(EVENT_ADD_DOWNLOAD),
        url(std::move(url)),
        expectedCrc(expectedCrc),
        destination(std::move(destination)),
        downloadId(downloadId) {}
  std::string url;
  uint32_t expectedCrc;
  std::filesystem::path destination;
  int32_t downloadId;
};

class DownloadProgressEvent : public Event {
 public:
  DownloadProgressEvent(double total, double done, double speed, int32_t id)
      : Event(EVENT_DOWNLOAD_PROGRESS), total(total), done(done), speed(speed), downloadId(id) {}
  double total;
  double done;
  double speed;  // bytes per second
  int32_t downloadId;
};

// Progress of one transfer, as its worker sees it (bytes of this transfer
// only, not those already in the file when it resumed).
class EventDownloadStepProgress : public Event {
 public:
  EventDownloadStepProgress(double total, double received, int32_t intervalMs, int32_t downloadId)
      : Event(EVENT_TRANSFER_PROGRESS),
        total(total),
        received(received),
        intervalMs(intervalMs),
        downloadId(downloadId) {}
  double total;
  double received;
  int32_t intervalMs;
  int32_t downloadId;
};

// Shorthand for the common "new, wrap at once, post" pattern.
template <typename T, typename... Args>
EventPtr makeEvent(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace Quillmoran
