#include "ui/wx/WindowUserInterface.h"

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <atomic>

#include "base/Log.h"
#include "platform/Console.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxUICore.h"

namespace Quillmoran {

namespace {

std::atomic<int> assertionCount{0};

void logAssertion(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
  ++assertionCount;
  LOG(Error, "Assertion wx : %s:%d %s : %s %s", file.utf8_str().data(), line,
      function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

// Registers itself with the interface the core holds for as long as the
// toolkit runs, and closes the window on Ctrl-C as the close box would.
class AttachedApp : public wxUICore {
 public:
  AttachedApp(EventHandler& core, WindowUserInterface& owner, bool& started)
      : wxUICore(core, &owner), owner_(owner), started_(started), interruptTimer_(this) {
    Bind(wxEVT_TIMER, &AttachedApp::OnInterruptTimer, this, interruptTimer_.GetId());
  }

  bool OnInit() override {
    started_ = true;
    // From here on the toolkit's own messages may show as usual.
    wxLog::EnableLogging(true);
    owner_.attach(this);
    interruptTimer_.Start(kInterruptCheckMs);
    return wxUICore::OnInit();
  }
  int OnExit() override {
    owner_.detach();
    return wxUICore::OnExit();
  }

 private:
  static constexpr int kInterruptCheckMs = 200;

  void OnInterruptTimer(wxTimerEvent&) {
    if (platform::interruptCount() == 0) return;
    // A dialog is the main window's child: it is answered first.
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && !loop->IsMain()) return;
    interruptTimer_.Stop();
    owner_.setInterrupted();
    // The window's end posts EVENT_QUIT; the core stops and the program
    // exits with the interrupted code.
    if (wxGUIMain* window = getMainWindow()) {
      window->Destroy();
    } else {
      ExitMainLoop();
    }
  }

  WindowUserInterface& owner_;
  bool& started_;  // outlives this object, which the toolkit deletes
  wxTimer interruptTimer_;
};

}  // namespace

WindowUserInterface::WindowUserInterface(EventHandler& core) : core_(core) {}

bool WindowUserInterface::run() {
  wxSetAssertHandler(logAssertion);
  bool started = false;
  wxApp::SetInstance(new AttachedApp(core_, *this, started));
  // A toolkit that cannot start says so on the terminal; the log line of
  // the caller tells why instead.
  wxLog::EnableLogging(false);
  // The toolkit reads no option of ours: the program's own arguments stay out.
  char name[] = "quillmoran";
  char* argv[] = {name, nullptr};
  int argc = 1;
  wxEntry(argc, argv);  // deletes the application object
  wxLog::EnableLogging(true);
  if (!started) return false;
  core_.postEvent(makeEvent<Event>(EVENT_QUIT));
  return true;
}

int WindowUserInterface::toolkitAssertionCount() { return assertionCount; }

void WindowUserInterface::postEvent(EventPtr event) {
  std::lock_guard lock(mutex_);
  if (app_ != nullptr) app_->postEvent(std::move(event));
}

void WindowUserInterface::close() { postEvent(makeEvent<Event>(EVENT_CLOSE_UI)); }

void WindowUserInterface::attach(wxUICore* app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

void WindowUserInterface::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

}  // namespace Quillmoran
