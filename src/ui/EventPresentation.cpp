/*
 * Turns core event ids into the texts an interface shows and the events it posts back, each
 * through translate(), so the text interface and the window decide alike. Notice texts can carry
 * the last error's code, progress values become a percentage and a speed line, and PlayCountdown
 * keeps the one piece of state, a counter that each tick lowers.
 */
#include "ui/EventPresentation.h"

#include "ui/Texts.h"

namespace Quillmoran {

const char* statusEntryFor(int32_t eventId) {
  switch (eventId) {
    case EVENT_STATUS_UPDATING_GAME: return TXT_UPDATING_GAME;
    case EVENT_STATUS_UPDATING_LAUNCHER: return TXT_UPDATING_APPLICATION;
    case EVENT_STATUS_UPDATE_COMPLETE: return TXT_UPDATE_COMPLETE;
    default: return nullptr;
  }
}

Notice noticeFor(int32_t eventId) {
  switch (eventId) {
    case EVENT_RESTART_NEEDED: return {TXT_NEEDS_RESTART, false};
    case EVENT_INVALID_INSTALL_PATH: return {TXT_INVALID_FOLDER, true};
    case EVENT_LAUNCHER_DOWNLOAD_FAILED: return {TXT_NEW_VERSION_UNAVAILABLE, true};
    case EVENT_NETWORK_FATAL: return {TXT_NO_INTERNET, true};
    case EVENT_INSTALL_FAILED: return {TXT_FILE_CORRUPTED, true};
    default: return {};
  }
}

std::string codeSuffix(const ErrorContainer& error) { return " [" + error.codeText() + "]"; }

std::string noticeMessage(int32_t eventId, const ErrorContainer& lastError) {
  const Notice notice = noticeFor(eventId);
  // An id that is no notice yields an empty string, which callers can test for.
  if (notice.entry == nullptr) return {};
  std::string message = translate(notice.entry);
  if (notice.withCode) message += codeSuffix(lastError);
  return message;
}

std::string networkQuestionText() {
  return translate(TXT_NO_INTERNET) + " " + translate(TXT_DEFINE_NETWORK);
}

std::vector<EventPtr> networkAnswerEvents(const EventCallbacks& question, NetworkAnswer answer) {
  switch (answer) {
    case NetworkAnswer::No:
      return noticeAnswerEvents(question);
    case NetworkAnswer::OptionsConfirmed: {
      std::vector<EventPtr> events{makeEvent<Event>(EVENT_OPTIONS_SAVED)};
      // Index 1 is the second callback; with only one callback the answer is EVENT_OPTIONS_SAVED
      // alone.
      if (question.callbacks.size() >= 2) events.push_back(question.callbacks[1]);
      return events;
    }
    case NetworkAnswer::OptionsCancelled:
      return {makeEvent<Event>(EVENT_DIALOG_CANCELLED)};
  }
  return {};
}

std::vector<EventPtr> noticeAnswerEvents(const EventCallbacks& notice) {
  // front() on an empty vector is undefined, so the empty case returns before it.
  if (notice.callbacks.empty()) return {};
  return {notice.callbacks.front()};
}

bool isProgressComplete(double done, double total) { return done == total; }

int progressPercent(double done, double total) {
  // This check comes before the zero-total one, so done 0 of total 0 counts as complete and gives
  // 100.
  if (isProgressComplete(done, total)) return 100;
  if (total == 0) return 0;
  // The cast truncates: done 2.5 of total 3 gives 83.33, so 83.
  return static_cast<int>(done * 100 / total);
}

std::string progressLineText(double done, double total, double speed) {
  return translate(TXT_DOWNLOAD_SPEED) + formatSpeed(speed) + " (" + formatSize(done) + " / " +
         formatSize(total) + ")";
}

std::string progressPlaceholderText() { return translate(TXT_DOWNLOAD_SPEED) + " --"; }

std::string downloadingLine(const std::string& fileName) {
  return translate(TXT_DOWNLOADING) + fileName;
}

std::string installingLine(const std::string& fileName) {
  return translate(TXT_INSTALLING) + fileName;
}

PlayCountdown::Tick PlayCountdown::tick() {
  Tick tick;
  if (counter_ > 0) {
    tick.label = translate(TXT_PLAY) + " (" + std::to_string(counter_) + ")";
  } else {
    tick.play = true;
  }
  // The counter also drops on the playing tick, so from then on it stays below 1 and every later
  // tick plays.
  --counter_;
  return tick;
}

}  // namespace Quillmoran
