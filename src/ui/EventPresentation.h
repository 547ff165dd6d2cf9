#pragma once

// What an interface shows for each event of the core, and what it posts back,
// as plain functions: the text interface and the window make the same
// decisions, and tests need no display.

#include <cstdint>
#include <string>
#include <vector>

#include "base/ErrorContainer.h"
#include "base/Event.h"

namespace Quillmoran {

// The status text of ids 14 to 16 (an untranslated entry); null for others.
const char* statusEntryFor(int32_t eventId);

// Notices: ids 12, 13, 35, 44 and 45. All but 12 show the code of the error
// the core sent just before.
struct Notice {
  const char* entry = nullptr;  // untranslated; null when the id is no notice
  bool withCode = false;
};
Notice noticeFor(int32_t eventId);
// The translated message, followed by " [NNNNN]" when the notice shows a code.
std::string noticeMessage(int32_t eventId, const ErrorContainer& lastError);

// " [NNNNN]": the error's code printed with at least five digits.
std::string codeSuffix(const ErrorContainer& error);

// The question asked for id 11, translated.
std::string networkQuestionText();

// How the user ended the network question, and what goes back to the core:
// No gives callback 1; Yes then OK gives EVENT_OPTIONS_SAVED and callback 2
// when there is one; Yes then Cancel gives EVENT_DIALOG_CANCELLED.
enum class NetworkAnswer { No, OptionsConfirmed, OptionsCancelled };
std::vector<EventPtr> networkAnswerEvents(const EventCallbacks& question, NetworkAnswer answer);
// What a notice posts once acknowledged: callback 1 (nothing when the list is
// empty, which the core never sends).
std::vector<EventPtr> noticeAnswerEvents(const EventCallbacks& notice);

// Progress: complete when done equals total exactly (then 100 and the log
// line is left as it is); otherwise 0 for a total of 0, else the truncated
// percentage.
bool isProgressComplete(double done, double total);
int progressPercent(double done, double total);
// "Current download speed: 1.5 kB/s ( 1.5 kB /    3 kB)", translated.
std::string progressLineText(double done, double total, double speed);
// The speed line before the first progress sample.
std::string progressPlaceholderText();

// Log lines of ids 17, 18 and 19.
std::string downloadingLine(const std::string& fileName);
std::string installingLine(const std::string& fileName);

// The Play countdown: one tick a second from EVENT_READY_TO_PLAY on. The
// first five ticks label Play with 5 down to 1, the sixth plays. The counter
// is never reset, so a second countdown in the same run plays at once.
class PlayCountdown {
 public:
  struct Tick {
    bool play = false;
    std::string label;  // "Play (5)" in English, when !play
  };
  Tick tick();

 private:
  int counter_ = 5;
};

}  // namespace Quillmoran
