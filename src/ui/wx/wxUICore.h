#pragma once

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "base/ErrorContainer.h"
#include "base/EventHandler.h"
#include "core/UICore.h"
#include "ui/EventPresentation.h"
#include "ui/wx/wxUIEvent.h"

class wxGUIMain;

namespace Quillmoran {

// The window's application object: it turns each core event into what the
// main window, a dialog or a notice shows, and posts the user's decisions to
// the core. Everything here runs on the toolkit's thread; postEvent and
// close only queue.
class wxUICore : public wxApp, public UICore {
 public:
  // `core` receives what the user decides. `uiForCore` is the interface
  // EVENT_UI_STARTED hands to the core; null: this object.
  explicit wxUICore(EventHandler& core, UICore* uiForCore = nullptr);

  // Creates the main window hidden, then tells the core the interface runs.
  bool OnInit() override;

  void postEvent(EventPtr event) override;
  void close() override;

  // Null before start-up and once the window is destroyed.
  wxGUIMain* getMainWindow() const;

  static constexpr int kCountdownTimerId = 60000;
  static constexpr int kPulseTimerId = 60001;

 private:
  void OnUIEvent(wxUIEvent& event);
  void OnCountdownTimer(wxTimerEvent& event);
  void OnPulseTimer(wxTimerEvent& event);

  // Runs a dialog or a message box. The main window is the dialogs' parent:
  // a close asked for meanwhile waits until the last of them is answered.
  template <typename F>
  auto runModal(F show) -> decltype(show());
  void closeMainWindow();

  void askNetworkQuestion(const EventCallbacks& question);
  void showNotice(const EventCallbacks& notice);
  void showProgress(const EventRatio& progress);
  void stopPulse();
  void postToCore(const std::vector<EventPtr>& events);

  EventHandler& core_;
  UICore* uiForCore_;
  PlayCountdown countdown_;
  ErrorContainer lastError_;  // its codes only: the suffix of the next notice
  wxWeakRef<wxGUIMain> mainWindow_;
  wxTimer countdownTimer_;
  wxTimer pulseTimer_;
  int modalDepth_ = 0;
  bool closePending_ = false;
};

}  // namespace Quillmoran
