/*
 * The wx application object that turns events from the core into changes on screen. postEvent
 * wraps each event in a wxUIEvent and queues it, so OnUIEvent later handles it in the event loop
 * and switches on its id. Dialogs and message boxes run through runModal, which counts nesting so
 * that a close request arriving during a dialog waits until the last one returns. Two timers share
 * this handler object: a one-second countdown started when play is ready, and a pulse that
 * animates the gauge while installing until progress or readiness stops it. Answers and EVENT_PLAY
 * go back through core_.postEvent.
 */
#include "ui/wx/wxUICore.h"

#include <wx/msgdlg.h>

#include "base/Log.h"
#include "ui/Texts.h"
#include "ui/wx/Artwork.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"

namespace Quillmoran {

namespace {

wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

constexpr const char* kCaption = "Harrowfell";

}  // namespace

wxUICore::wxUICore(EventHandler& core, UICore* uiForCore)
    : core_(core),
      uiForCore_(uiForCore != nullptr ? uiForCore : this),
      countdownTimer_(this, kCountdownTimerId),
      pulseTimer_(this, kPulseTimerId) {
  // Fixed before any window exists: every text is shown in this language.
  detectLanguage();
  // The timers are owned by this object, so their events arrive here and are told apart by their
  // ids.
  Bind(wxEVT_QUILLMORAN_UI, &wxUICore::OnUIEvent, this);
  Bind(wxEVT_TIMER, &wxUICore::OnCountdownTimer, this, kCountdownTimerId);
  Bind(wxEVT_TIMER, &wxUICore::OnPulseTimer, this, kPulseTimerId);
}

bool wxUICore::OnInit() {
  auto* window = new wxGUIMain(core_);
  // Kept so that every later handler reaches the window through getMainWindow, which returns null
  // once it is gone.
  mainWindow_ = window;
  window->SetIcon(applicationIcon());
  SetTopWindow(window);
  window->Centre(wxBOTH);
  // Hidden until the core asks for it: a run with nothing to update or ask
  // never shows a window.
  core_.postEvent(makeEvent<EventUIStarted>(uiForCore_));
  // Returning true keeps the application running with the window hidden.
  return true;
}

// QueueEvent takes ownership of the heap-allocated carrier; the event is handled later in
// OnUIEvent.
void wxUICore::postEvent(EventPtr event) { QueueEvent(new wxUIEvent(std::move(event))); }

// Goes through the queue, so the close takes effect only after the events already queued.
void wxUICore::close() { postEvent(makeEvent<Event>(EVENT_CLOSE_UI)); }

wxGUIMain* wxUICore::getMainWindow() const {
  wxGUIMain* window = mainWindow_.get();
  // Null both when no window exists and while it is being destroyed; every caller checks for null.
  return window != nullptr && !window->IsBeingDeleted() ? window : nullptr;
}

template <typename F>
auto wxUICore::runModal(F show) -> decltype(show()) {
  // Example: a notice shown over the options dialog makes the depth 2; a close arriving then is
  // only marked pending; when the notice returns the depth is 1, and when the options dialog
  // returns it is 0 and the window closes.
  ++modalDepth_;
  auto result = show();
  if (--modalDepth_ == 0 && closePending_) closeMainWindow();
  return result;
}

void wxUICore::closeMainWindow() {
  // Inside a dialog the window is kept, and runModal closes it once the last dialog returns.
  if (modalDepth_ > 0) {
    closePending_ = true;
    return;
  }
  closePending_ = false;
  // With the last window gone the toolkit ends its loop.
  if (wxGUIMain* window = getMainWindow()) window->Destroy();
  mainWindow_ = nullptr;
}

void wxUICore::OnUIEvent(wxUIEvent& carrier) {
  const Event& event = *carrier.getEvent();
  wxGUIMain* window = getMainWindow();
  switch (event.id) {
    case EVENT_CLOSE_UI:
      closeMainWindow();
      break;
    case EVENT_READY_TO_PLAY:
      if (window == nullptr) break;
      stopPulse();
      window->setProgress(100);
      window->disableLog();
      // Each tick of this one-second timer runs OnCountdownTimer.
      countdownTimer_.Start(1000, wxTIMER_CONTINUOUS);
      break;
    case EVENT_UPDATE_STARTED:
      if (window != nullptr) window->enablePlay(false);
      break;
    case EVENT_SHOW_WINDOW:
      if (window != nullptr) window->Show();
      break;
    case EVENT_ASK_INSTALL_PATH:
      // The dialog itself posts the answer.
      runModal([&] {
        // With no main window the dialog opens without a parent; its return code is discarded by
        // runModal here.
        wxGUIPath dialog(window, core_);
        return dialog.ShowModal();
      });
      break;
    case EVENT_NETWORK_PROBLEM:
      askNetworkQuestion(static_cast<const EventCallbacks&>(event));
      break;
    case EVENT_RESTART_NEEDED:
    case EVENT_INVALID_INSTALL_PATH:
    case EVENT_LAUNCHER_DOWNLOAD_FAILED:
    case EVENT_NETWORK_FATAL:
    case EVENT_INSTALL_FAILED:
      showNotice(static_cast<const EventCallbacks&>(event));
      break;
    case EVENT_STATUS_UPDATING_GAME:
    case EVENT_STATUS_UPDATING_LAUNCHER:
    case EVENT_STATUS_UPDATE_COMPLETE:
      if (window != nullptr) window->setStatusText(translate(statusEntryFor(event.id)));
      break;
    case EVENT_STATUS_DOWNLOADING:
      if (window == nullptr) break;
      // The second line is a placeholder that the next progress line overwrites through appendLine
      // with replaceLast.
      window->appendLine(downloadingLine(static_cast<const EventText&>(event).text), false);
      window->appendLine(progressPlaceholderText(), false);
      break;
    case EVENT_STATUS_INSTALLING:
      if (window == nullptr) break;
      // Pulses every 50 ms until stopPulse runs on the next progress or ready event.
      pulseTimer_.Start(50, wxTIMER_CONTINUOUS);
      // Overwrites the last speed or placeholder line with the downloaded notice.
      window->appendLine(translate(TXT_FILE_DOWNLOADED), true);
      window->appendLine(installingLine(static_cast<const EventText&>(event).text), false);
      break;
    case EVENT_STATUS_DOWNLOADING_LAUNCHER:
      if (window == nullptr) break;
      window->appendLine(translate(TXT_DOWNLOADING_NEW_VERSION), false);
      window->appendLine(progressPlaceholderText(), false);
      break;
    case EVENT_STATUS_RESTARTING:
      if (window != nullptr) window->appendLine(translate(TXT_RESTARTING), false);
      break;
    case EVENT_ERROR:
      // Kept only to build the message of a later notice.
      lastError_ = static_cast<const EventError&>(event).error;
      break;
    case EVENT_PROGRESS:
      showProgress(static_cast<const EventRatio&>(event));
      break;
    default:
      LOG(Trace, "Event recu inconnu : type %i", event.id);
      break;
  }
}

void wxUICore::askNetworkQuestion(const EventCallbacks& question) {
  const NetworkAnswer outcome = runModal([this] {
    // Anything but Yes counts as No; after Yes the options dialog decides between confirmed and
    // cancelled.
    const int answer = wxMessageBox(fromUtf8(networkQuestionText()),
                                    fromUtf8(translate(TXT_OPTIONS_CAPTION)), wxYES_NO);
    if (answer != wxYES) return NetworkAnswer::No;
    wxGUIOptions dialog(getMainWindow());
    return dialog.ShowModal() == wxID_OK ? NetworkAnswer::OptionsConfirmed
                                         : NetworkAnswer::OptionsCancelled;
  });
  // The events to send are chosen by networkAnswerEvents from the question and the outcome.
  postToCore(networkAnswerEvents(question, outcome));
}

void wxUICore::showNotice(const EventCallbacks& notice) {
  // Whatever way the box is closed, the core hears of it only afterwards.
  runModal([&] {
    return wxMessageBox(fromUtf8(noticeMessage(notice.id, lastError_)), kCaption,
                        wxOK | wxICON_EXCLAMATION);
  });
  postToCore(noticeAnswerEvents(notice));
}

void wxUICore::showProgress(const EventRatio& progress) {
  wxGUIMain* window = getMainWindow();
  if (window == nullptr) return;
  LOG(Trace, "Avancement : %f/%f - vitesse(octets/sec) : %f", progress.done, progress.total,
      progress.speed);
  // Real progress ends the pulse, so the gauge goes back to showing a percentage.
  stopPulse();
  window->setProgress(progressPercent(progress.done, progress.total));
  // A finished transfer leaves its last speed line as it was.
  if (isProgressComplete(progress.done, progress.total)) return;
  // Replaces the last line: the placeholder written at download start, or the previous speed line.
  window->appendLine(progressLineText(progress.done, progress.total, progress.speed), true);
}

void wxUICore::OnCountdownTimer(wxTimerEvent&) {
  LOG(Trace, "UI Compte à rebours");
  wxGUIMain* window = getMainWindow();
  // Play is enabled on every tick, the first one second after the ready event.
  if (window != nullptr) window->enablePlay(true);
  const PlayCountdown::Tick tick = countdown_.tick();
  if (tick.play) {
    // Stopped before EVENT_PLAY is posted, so no further tick fires.
    countdownTimer_.Stop();
    core_.postEvent(makeEvent<Event>(EVENT_PLAY));
  } else if (window != nullptr) {
    window->setPlayLabel(tick.label);
  }
}

void wxUICore::OnPulseTimer(wxTimerEvent&) {
  wxGUIMain* window = getMainWindow();
  if (window != nullptr) window->pulse(translate(TXT_PLEASE_WAIT));
}

void wxUICore::stopPulse() {
  // Stopping only a running timer makes the call harmless when no pulse is active.
  if (pulseTimer_.IsRunning()) pulseTimer_.Stop();
}

void wxUICore::postToCore(const std::vector<EventPtr>& events) {
  for (const EventPtr& event : events) core_.postEvent(event);
}

}  // namespace Quillmoran
