#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/ErrorContainer.h"
#include "base/EventHandler.h"
#include "core/UICore.h"
#include "ui/EventPresentation.h"

namespace Quillmoran {

// The interface for a terminal, an SSH session or a script: status and log
// lines on standard output (progress rewritten in place on a terminal, a
// line every 2 s otherwise), notices on standard error, questions asked on
// the terminal (or answered No / cancelled without one), and the Play
// countdown, which Enter cuts short. It runs its own event loop on the thread
// that calls run().
class TextUserInterface : public UICore, private EventHandler {
 public:
  // `core` receives the answers; relative folders typed by the user are
  // taken from `startFolder`, the folder the program was started from.
  TextUserInterface(EventHandler& core, std::filesystem::path startFolder);

  // Posts EVENT_UI_STARTED, turns until the interface is closed or Ctrl-C
  // is pressed, then posts EVENT_QUIT.
  void run();
  // Whether the run ended on Ctrl-C.
  bool interrupted() const { return interrupted_; }

  void postEvent(EventPtr event) override;
  void close() override;

  static constexpr std::chrono::seconds kProgressLinePeriod{2};
  static constexpr std::chrono::seconds kCountdownPeriod{1};

 private:
  void handleEvent(EventPtr event) override;
  void onLoop() override;

  void askInstallFolder();
  void askNetworkQuestion(const EventCallbacks& question);
  // The options form; false when it was cancelled.
  bool editProxySettings();
  void showNotice(const EventCallbacks& notice);
  void showProgress(const EventRatio& progress);
  void countdownTick();

  // Lines on standard output. A transient line (the speed of the current
  // download, the countdown) is rewritten in place on a terminal and is
  // ended by the next line.
  void writeLine(const std::string& text);
  void setTransient(const std::string& text);
  void endTransient();
  // Replaces the speed line of a finished download, if any.
  void replaceSpeedLine(const std::string& text);
  void writeError(const std::string& text);

  // A prompt on standard error; the answer without its line end. False on
  // end of input or Ctrl-C (then the interface stops).
  bool ask(const std::string& prompt, std::string& answer, bool echo = true);
  void postToCore(EventPtr event);

  EventHandler& core_;
  std::filesystem::path startFolder_;
  int output_;
  int error_;
  bool outputIsTerminal_;
  bool inputIsTerminal_;
  ErrorContainer lastError_;

  std::string transient_;       // shown on a terminal, not yet ended
  bool speedLinePending_ = false;
  std::string lastProgressText_;
  std::chrono::steady_clock::time_point lastProgressLine_{};

  PlayCountdown countdown_;
  bool countdownRunning_ = false;
  std::chrono::steady_clock::time_point nextTick_{};

  std::atomic<bool> interrupted_{false};
};

}  // namespace Quillmoran
