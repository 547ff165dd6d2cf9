#pragma once

#include <atomic>
#include <mutex>

#include "base/EventHandler.h"
#include "core/UICore.h"

namespace Quillmoran {

class wxUICore;

// The window as the core sees it. The toolkit's application object lives
// only while the toolkit runs, but the core may still post to its interface
// until it has handled EVENT_QUIT: this object outlives the toolkit and
// drops what comes once the window has ended.
class WindowUserInterface : public UICore {
 public:
  explicit WindowUserInterface(EventHandler& core);

  // Runs the window on the calling thread until it is closed, then posts
  // EVENT_QUIT. False, with nothing posted, when the toolkit cannot start
  // (no reachable display): the caller then falls back to the text
  // interface.
  bool run();

  void postEvent(EventPtr event) override;
  void close() override;

  // Whether the window was closed by Ctrl-C on the terminal it was started
  // from.
  bool interrupted() const { return interrupted_; }
  void setInterrupted() { interrupted_ = true; }

  // How many toolkit assertions failed in this process. A failed assertion
  // is logged and the window goes on: a player never sees the toolkit's
  // assertion dialog.
  static int toolkitAssertionCount();

  // The application object while the toolkit runs (called on its thread).
  void attach(wxUICore* app);
  void detach();

 private:
  EventHandler& core_;
  std::mutex mutex_;
  wxUICore* app_ = nullptr;
  std::atomic<bool> interrupted_{false};
};

}  // namespace Quillmoran
