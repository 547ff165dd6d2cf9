#include "WindowHarness.h"

#include "CloseRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace Quillmoran::test {

namespace {

std::atomic<bool> toolkitUsed{false};

std::string xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = runProcess(argv);
  if (result.exitCode != 0 && !result.err.empty()) std::fprintf(stderr, "xdotool: %s", result.err.c_str());
  return result.out;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

WindowHarness::WindowHarness() {
  if (toolkitUsed.exchange(true)) {
    throw std::logic_error("the toolkit starts once per process: run one test at a time");
  }
  if (std::getenv("DISPLAY") == nullptr) throw std::logic_error("no DISPLAY: run under xvfb-run");
  core.startLoop();
  thread_ = std::thread([this] { ended_.set_value(window_.run()); });
  if (!core.waitForCount(EVENT_UI_STARTED, 1)) {
    thread_.detach();
    throw std::runtime_error("the window did not start");
  }
}

WindowHarness::~WindowHarness() {
  window_.close();
  if (endedResult_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the window did not close: a dialog was left open";
    std::_Exit(1);
  }
  thread_.join();
  EXPECT_EQ(WindowUserInterface::toolkitAssertionCount(), 0) << "see logs.log";
}

wxUICore& WindowHarness::app() { return static_cast<wxUICore&>(*wxTheApp); }

std::string WindowHarness::waitForWindow(const std::string& titleRegex) {
  std::string id;
  waitFor([&] {
    id = firstLine(xdotool({"search", "--onlyvisible", "--name", titleRegex}));
    return !id.empty();
  });
  if (id.empty()) std::fprintf(stderr, "no window '%s' among:\n%s", titleRegex.c_str(), describeWindows().c_str());
  return id;
}

std::string WindowHarness::describeWindows() {
  std::string text;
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

bool WindowHarness::waitForWindowGone(const std::string& titleRegex) {
  return waitFor([&] { return !isWindowVisible(titleRegex); });
}

void WindowHarness::pressKeys(const std::string& windowId, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"windowfocus", "--sync", windowId, "key", "--clearmodifiers"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  xdotool(arguments);
}

void WindowHarness::typeText(const std::string& windowId, const std::string& text) {
  xdotool({"windowfocus", "--sync", windowId, "type", "--delay", "20", text});
}

void WindowHarness::click(wxWindow* control) {
  const wxRect rect = onGui([control] { return control->GetScreenRect(); });
  const wxPoint middle(rect.x + rect.width / 2, rect.y + rect.height / 2);
  xdotool({"mousemove", "--sync", std::to_string(middle.x), std::to_string(middle.y), "click",
           "1"});
}

void WindowHarness::pressCloseBox(const std::string& windowId) {
  ASSERT_TRUE(sendCloseRequest(std::stoul(windowId)));
}

}  // namespace Quillmoran::test
