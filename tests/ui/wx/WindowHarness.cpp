/*
 * Starts the real window on a thread of its own and lets a test act on it from outside. Toolkit
 * work goes through onGui, and the display is read and driven by running xdotool and xwininfo as
 * child processes. The constructor starts the recording core's loop, then the window's run, and
 * waits for the started event before it hooks modal dialogs. Unless the window has already ended,
 * the destructor unhooks and cancels any modal dialog. It then closes the window and joins the
 * thread.
 */
#include "WindowHarness.h"

#include "X11Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace Quillmoran::test {

namespace {

// Set by the first harness and never reset, so a second harness in the same process throws.
std::atomic<bool> toolkitUsed{false};

// Returns only xdotool's standard output; its exit status and standard error are dropped.
std::string xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv).out;
}

// Gives the whole text when it has no line feed, because npos makes substr take the rest; xdotool
// search prints one window id per line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

WindowHarness::WindowHarness() {
  // exchange returns the previous value, so only the first caller sees false and goes on.
  if (toolkitUsed.exchange(true)) {
    throw std::logic_error("the toolkit starts once per process: run one test at a time");
  }
  if (std::getenv("DISPLAY") == nullptr) throw std::logic_error("no DISPLAY: run under xvfb-run");
  core.startLoop();
  // run()'s return value reaches endedResult_ through ended_, and the destructor polls it to learn
  // whether the window already ended.
  thread_ = std::thread([this] { ended_.set_value(window_.run()); });
  if (!core.waitForCount(EVENT_UI_STARTED, 1)) {
    // The thread still runs the window, and destroying a joinable std::thread would terminate the
    // process.
    thread_.detach();
    throw std::runtime_error("the window did not start");
  }
  // The hook is registered on the toolkit thread once the window is up, so every later modal
  // dialog passes through Enter.
  onGui([this] { recorder_.Register(); });
}

// Records each message dialog as it opens, and other dialogs pass unrecorded; wxID_NONE lets the
// dialog run its own modal loop.
int WindowHarness::MessageBoxRecorder::Enter(wxDialog* dialog) {
  if (const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
    std::lock_guard lock(mutex);
    boxes.push_back({box->GetCaption().utf8_string(), box->GetMessage().utf8_string(),
                     box->GetMessageDialogStyle()});
  }
  return wxID_NONE;  // shown as usual
}

// Returns a copy taken under the lock, because Enter appends from the toolkit thread.
std::vector<WindowHarness::MessageBox> WindowHarness::messageBoxes() {
  std::lock_guard lock(recorder_.mutex);
  return recorder_.boxes;
}

WindowHarness::~WindowHarness() {
  // A zero wait only checks whether run() has returned; if it has, no toolkit loop is left to run
  // onGui.
  if (endedResult_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    onGui([this] {
      recorder_.Unregister();
      // A test that failed half-way may leave a dialog open.
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      }
    });
  }
  window_.close();
  // A window still open after a minute would hang the join below, so the process ends at once with
  // _Exit, skipping destructors.
  if (endedResult_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the window did not close: a dialog was left open";
    std::_Exit(1);
  }
  thread_.join();
  EXPECT_EQ(WindowUserInterface::toolkitAssertionCount(), 0) << "see logs.log";
}

wxUICore& WindowHarness::app() { return static_cast<wxUICore&>(*wxTheApp); }

// Polls until a visible title matches and keeps the first id listed; on timeout it prints every
// named window to stderr.
std::string WindowHarness::waitForWindow(const std::string& titleRegex) {
  std::string id;
  waitFor([&] {
    id = firstLine(xdotool({"search", "--onlyvisible", "--name", titleRegex}));
    return !id.empty();
  });
  if (id.empty()) {
    std::fprintf(stderr, "no window '%s' among:\n%s", titleRegex.c_str(),
                 describeWindows().c_str());
  }
  return id;
}

std::string WindowHarness::describeWindows() {
  std::string text;
  // The pattern "." matches every window with a non-empty name.
  std::istringstream ids(xdotool({"search", "--name", "."}));
  for (std::string id; std::getline(ids, id);) {
    text += id + " '" + firstLine(xdotool({"getwindowname", id})) + "' " +
            (runProcess({"/usr/bin/xwininfo", "-id", id}).out.find("IsViewable") != std::string::npos
                 ? "viewable"
                 : "not viewable") +
            "\n";
  }
  return text;
}

bool WindowHarness::isWindowVisible(const std::string& titleRegex) {
  return !firstLine(xdotool({"search", "--onlyvisible", "--name", titleRegex})).empty();
}

std::vector<std::string> WindowHarness::visibleWindows(const std::string& titleRegex) {
  std::vector<std::string> ids;
  std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", titleRegex}));
  for (std::string id; std::getline(lines, id);) ids.push_back(id);
  return ids;
}

bool WindowHarness::waitForWindowGone(const std::string& titleRegex) {
  return waitFor([&] { return !isWindowVisible(titleRegex); });
}

// The server handles a focus change or a pointer move before the input that
// follows on the same connection: no need for xdotool's --sync, which waits
// long when nothing has to change.
void WindowHarness::pressKeys(const std::string& windowId, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"windowfocus", windowId, "key", "--clearmodifiers"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  xdotool(arguments);
}

void WindowHarness::typeText(const std::string& windowId, const std::string& text) {
  xdotool({"windowfocus", windowId, "type", "--delay", "20", "--", text});
}

void WindowHarness::click(wxWindow* control) {
  // The rectangle is read on the toolkit thread; a 100×40 control at (10,20) is clicked at
  // (60,40).
  const wxRect rect = onGui([control] { return control->GetScreenRect(); });
  const wxPoint middle(rect.x + rect.width / 2, rect.y + rect.height / 2);
  xdotool({"mousemove", std::to_string(middle.x), std::to_string(middle.y), "click", "1"});
}

void WindowHarness::pressCloseBox(const std::string& windowId) {
  // xdotool prints window ids in decimal, and stoul turns them into the X window number.
  ASSERT_TRUE(sendCloseRequest(std::stoul(windowId)));
}

}  // namespace Quillmoran::test
