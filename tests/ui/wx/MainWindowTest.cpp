// The main window driven through the real dispatcher with real events.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "WindowHarness.h"
#include "base/Log.h"
#include "ui/Texts.h"

namespace Quillmoran {
namespace {

using namespace test;

// What the main window shows.
struct Shown {
  std::string status;
  int gauge = 0;
  std::string percent;
  std::string log;
  std::string play;
  bool playEnabled = true;
  bool logEnabled = true;
};

// Every field is read in one onGui call, on the GUI thread where wx controls must be used, and
// copied out as plain values.
Shown shown(WindowHarness& harness) {
  return harness.onGui([&harness] {
    wxGUIMain* window = harness.app().getMainWindow();
    Shown s;
    s.status = window->statusLine()->GetLabel().utf8_string();
    s.gauge = window->gauge()->GetValue();
    s.percent = window->percentLabel()->GetLabel().utf8_string();
    s.log = window->logArea()->GetValue().utf8_string();
    s.play = window->playButton()->GetLabel().utf8_string();
    s.playEnabled = window->playButton()->IsEnabled();
    s.logEnabled = window->logArea()->IsEnabled();
    return s;
  });
}

// These are short builders for the three kinds of event the tests post: a bare id, an id with a
// text, and a progress ratio.
EventPtr text(int32_t id, const std::string& value) { return makeEvent<EventText>(id, value); }
EventPtr plain(int32_t id) { return makeEvent<Event>(id); }
EventPtr progress(double done, double total, double speed) {
  return makeEvent<EventRatio>(done, total, speed);
}

TEST(MainWindowTest, StaysHiddenUntilTheCoreAsksAndThenShowsEachEvent) {
  WindowHarness harness;
  ASSERT_NE(harness.mainWindow(), nullptr);
  // The harness creates the main window hidden; only EVENT_SHOW_WINDOW from the core makes it
  // appear.
  EXPECT_FALSE(harness.isWindowVisible("^Harrowfell$"));
  harness.post(plain(EVENT_SHOW_WINDOW));
  ASSERT_FALSE(harness.waitForWindow("^Harrowfell$").empty());

  const std::string downloading = "Downloading a.7z\n";
  const std::string placeholder = "Current download speed:  --\n";
  struct Step {
    EventPtr event;
    std::string status;
    int gauge;
    std::string percent;
    std::string log;
  };
  // Each row is the cumulative state after its event. 512 of 1024 at 1536 B/s gives 50% and 1.5
  // kB/s. 999999 of 1000000 gives 99%, so the percentage is cut, not rounded, and 1000000 B shows
  // as 976.6 kB. progress(0, 0, 0) leaves 100% and the line as they were, while 5 of 0 sets 0% and
  // rewrites the line. Status events change only the status line, except the launcher download,
  // which adds its own pair of lines.
  const std::vector<Step> steps = {
      {plain(EVENT_STATUS_UPDATING_GAME), "Updating game...", 0, "0%", ""},
      {text(EVENT_STATUS_DOWNLOADING, "a.7z"), "Updating game...", 0, "0%",
       downloading + placeholder},
      // The speed line under the file is rewritten in place.
      {progress(512, 1024, 1536), "Updating game...", 50, "50%",
       downloading + "Current download speed: 1.5 kB/s ( 512 B /    1 kB)\n"},
      {progress(999999, 1000000, 0), "Updating game...", 99, "99%",
       downloading + "Current download speed:  0 B/s (976.6 kB / 976.6 kB)\n"},
      // Complete: 100 %, and the last speed line stays as it was.
      {progress(1024, 1024, 0), "Updating game...", 100, "100%",
       downloading + "Current download speed:  0 B/s (976.6 kB / 976.6 kB)\n"},
      {progress(0, 0, 0), "Updating game...", 100, "100%",
       downloading + "Current download speed:  0 B/s (976.6 kB / 976.6 kB)\n"},
      {progress(5, 0, 0), "Updating game...", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"},
      {plain(EVENT_STATUS_UPDATING_LAUNCHER), "Updating application...", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"},
      {plain(EVENT_STATUS_DOWNLOADING_LAUNCHER), "Updating application...", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"
           "Downloading new version...\n" + placeholder},
      {plain(EVENT_STATUS_RESTARTING), "Updating application...", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"
           "Downloading new version...\n" + placeholder + "Restarting application...\n"},
      {plain(EVENT_STATUS_UPDATE_COMPLETE), "Update complete", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"
           "Downloading new version...\n" + placeholder + "Restarting application...\n"},
      // An id the window does not know changes nothing.
      {plain(99), "Update complete", 0, "0%",
       downloading + "Current download speed:  0 B/s (   5 B /    0 B)\n"
           "Downloading new version...\n" + placeholder + "Restarting application...\n"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    // Each event is followed by a fresh snapshot, and any failure names the step index.
    harness.post(steps[i].event);
    const Shown s = shown(harness);
    EXPECT_EQ(s.status, steps[i].status) << "step " << i;
    EXPECT_EQ(s.gauge, steps[i].gauge) << "step " << i;
    EXPECT_EQ(s.percent, steps[i].percent) << "step " << i;
    EXPECT_EQ(s.log, steps[i].log) << "step " << i;
  }
  // The window answered none of these events; the only thing it posted to the core is its start
  // notice.
  EXPECT_TRUE(harness.core.ids() == std::vector<int32_t>{EVENT_UI_STARTED});
}

TEST(MainWindowTest, InstallingPulsesUntilTheNextProgress) {
  WindowHarness harness;
  // A download, some progress, then the install of the same file: the install adds a "File
  // downloaded" line before its own.
  harness.post(text(EVENT_STATUS_DOWNLOADING, "b.7z"));
  harness.post(progress(10, 20, 5));
  harness.post(text(EVENT_STATUS_INSTALLING, "b.7z"));
  EXPECT_EQ(shown(harness).log,
            "Downloading b.7z\nFile downloaded\nInstalling b.7z\n");
  // The pulse's ticks put "Please wait..." in place of the percentage.
  EXPECT_TRUE(waitFor([&] { return shown(harness).percent == "Please wait..."; }));
  // A progress event stops the pulse and shows its own ratio, 5 of 10 being 50%. settle lets any
  // pending tick run, so a late one would show here.
  harness.post(progress(5, 10, 0));
  harness.settle();
  EXPECT_EQ(shown(harness).percent, "50%");
  // Stopped: no tick comes to change the label again.
  harness.post(text(EVENT_STATUS_INSTALLING, "c.7z"));
  // Ready to play sets 100% and greys the log, overriding the install of c.7z posted just before.
  harness.post(plain(EVENT_READY_TO_PLAY));
  const Shown ready = shown(harness);
  EXPECT_EQ(ready.percent, "100%");
  EXPECT_EQ(ready.gauge, 100);
  EXPECT_FALSE(ready.logEnabled);
}

TEST(MainWindowTest, TheCountdownLabelsPlayFiveToOneThenPlaysOnce) {
  WindowHarness harness;
  harness.post(plain(EVENT_SHOW_WINDOW));
  harness.post(plain(EVENT_UPDATE_STARTED));
  // While an update runs, the Play button is disabled.
  EXPECT_FALSE(shown(harness).playEnabled);
  harness.post(plain(EVENT_READY_TO_PLAY));

  // labels records each distinct label in the order polled, so a skipped or repeated countdown
  // step would change the list.
  std::vector<std::string> labels;
  bool pressed = false;
  ASSERT_TRUE(waitFor(
      [&] {
        const Shown s = shown(harness);
        if (labels.empty() || labels.back() != s.play) labels.push_back(s.play);
        // Play pressed during the countdown: one more EVENT_PLAY, and the
        // countdown goes on.
        if (!pressed && s.play == "Play (3)") {
          EXPECT_TRUE(s.playEnabled);
          harness.click(harness.mainWindow()->playButton());
          pressed = true;
        }
        // Two EVENT_PLAY posts end the wait: one from the click at 3, one from the countdown
        // reaching its end.
        return harness.core.count(EVENT_PLAY) >= 2;
      },
      std::chrono::seconds(30)));
  const std::vector<std::string> expected = {"Play", "Play (5)", "Play (4)", "Play (3)",
                                             "Play (2)", "Play (1)"};
  EXPECT_EQ(labels, expected);
  // After settling, the label stays at Play (1) and the button stays usable. A second countdown
  // end would show as a third EVENT_PLAY.
  harness.settle();
  const Shown after = shown(harness);
  EXPECT_EQ(after.play, "Play (1)");
  EXPECT_TRUE(after.playEnabled);
  EXPECT_FALSE(after.logEnabled);
  // The countdown played exactly once.
  EXPECT_EQ(harness.core.count(EVENT_PLAY), 2u);
}

TEST(MainWindowTest, LogLinesAreAppendedOrTheLastOneIsRewritten) {
  WindowHarness harness;
  struct Case {
    std::string text;
    bool replaceLast;
    std::string log;
  };
  // With replaceLast false a line is added. With true the last line is replaced, whether the new
  // text is shorter, longer, holds a multibyte character or is empty, and the newline is kept.
  const std::vector<Case> cases = {
      {"first", false, "first\n"},  // written at position 0
      {"first again", true, "first again\n"},
      {"second", false, "first again\nsecond\n"},
      {"third", false, "first again\nsecond\nthird\n"},
      {"a longer third line, é included", true,
       "first again\nsecond\na longer third line, é included\n"},
      {"3", true, "first again\nsecond\n3\n"},
      {"", true, "first again\nsecond\n\n"},
      {"fourth", false, "first again\nsecond\n\nfourth\n"},
  };
  for (const Case& c : cases) {
    // The same window serves every case, so the log grows across cases and each expectation
    // includes all earlier lines.
    const std::string log = harness.onGui([&] {
      wxGUIMain* window = harness.app().getMainWindow();
      window->appendLine(c.text, c.replaceLast);
      return window->logArea()->GetValue().utf8_string();
    });
    EXPECT_EQ(log, c.log) << c.text;
  }
}

TEST(MainWindowTest, TheCloseBoxEndsTheWindowAndTellsTheCore) {
  WindowHarness harness;
  harness.post(plain(EVENT_SHOW_WINDOW));
  const std::string id = harness.waitForWindow("^Harrowfell$");
  ASSERT_FALSE(id.empty());
  // The close box must post EVENT_QUIT once and remove the window.
  harness.pressCloseBox(id);
  EXPECT_TRUE(harness.core.waitForCount(EVENT_QUIT, 1));
  EXPECT_TRUE(harness.waitForWindowGone("^Harrowfell$"));
  // The interface is gone; what the core still posts is dropped.
  harness.post(plain(EVENT_SHOW_WINDOW));
  // The interface is closed after its window is already gone and after an event was dropped.
  harness.ui().close();
}

}  // namespace
}  // namespace Quillmoran
