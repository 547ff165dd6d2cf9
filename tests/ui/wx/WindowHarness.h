#pragma once

// The real window, run in-process on a thread of its own exactly as the
// launcher runs it, with a recording core on the other side; the user's part
// is played on the virtual display with xdotool (keys, clicks) and a close
// box message as a window manager sends it. The toolkit starts once per
// process: one harness per test program run (ctest runs each test alone).

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "EventRecorder.h"
#include "TestSupport.h"
#include "ui/wx/WindowUserInterface.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxUICore.h"

namespace Quillmoran::test {

class WindowHarness {
 public:
  // Reads the language from the environment, as the launcher does.
  WindowHarness();
  // Closes the window and waits for the toolkit to end.
  ~WindowHarness();

  // The interface as the core sees it.
  UICore& ui() { return window_; }
  void post(EventPtr event) { window_.postEvent(std::move(event)); }

  // Runs `f` on the toolkit's thread and returns its result. Events posted
  // before are handled first (one queue), unless a dialog is open, whose
  // own loop runs `f`.
  template <typename F>
  auto onGui(F f) -> decltype(f()) {
    using Result = decltype(f());
    std::promise<Result> done;
    std::future<Result> result = done.get_future();
    app().CallAfter([&] {
      if constexpr (std::is_void_v<Result>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      throw std::runtime_error("the window's thread did not answer");
    }
    return result.get();
  }
  // Waits until everything posted so far has been handled.
  void settle() {
    onGui([] {});
  }

  wxUICore& app();
  wxGUIMain* mainWindow() {
    return onGui([this] { return app().getMainWindow(); });
  }

  // The shown dialog of class T, once it is up; null if none comes.
  template <typename T>
  T* waitForDialog() {
    T* found = nullptr;
    waitFor([&] {
      found = onGui([]() -> T* {
        for (wxWindow* window : wxTopLevelWindows) {
          T* dialog = dynamic_cast<T*>(window);
          if (dialog != nullptr && dialog->IsShown() && !dialog->IsBeingDeleted()) return dialog;
        }
        return nullptr;
      });
      return found != nullptr;
    });
    return found;
  }

  // The message boxes shown so far: caption, message, style.
  struct MessageBox {
    std::string caption;
    std::string message;
    long style = 0;
  };
  std::vector<MessageBox> messageBoxes();

  // The user's side, on the display.
  // The visible top-level window whose title matches `titleRegex` (POSIX
  // extended), once it is mapped; empty when none shows up in time.
  std::string waitForWindow(const std::string& titleRegex);
  bool isWindowVisible(const std::string& titleRegex);
  std::vector<std::string> visibleWindows(const std::string& titleRegex);
  // Focuses `windowId` and types keys (xdotool names: "Return", "Escape",
  // "alt+n", "ctrl+a"...).
  void pressKeys(const std::string& windowId, const std::vector<std::string>& keys);
  void typeText(const std::string& windowId, const std::string& text);
  // A mouse click in the middle of `control`.
  void click(wxWindow* control);
  // The close box: WM_DELETE_WINDOW, as a window manager sends it.
  void pressCloseBox(const std::string& windowId);
  // Waits until no visible window matches `titleRegex`.
  bool waitForWindowGone(const std::string& titleRegex);
  // Every named window of the display, one per line, for failure messages.
  std::string describeWindows();

  EventRecorder core;

 private:
  // Sees every modal dialog the toolkit shows, message boxes included.
  class MessageBoxRecorder : public wxModalDialogHook {
   public:
    int Enter(wxDialog* dialog) override;
    std::mutex mutex;
    std::vector<MessageBox> boxes;
  };
  MessageBoxRecorder recorder_;

  WindowUserInterface window_{core};
  std::thread thread_;
  std::promise<bool> ended_;
  std::future<bool> endedResult_ = ended_.get_future();
};

}  // namespace Quillmoran::test
