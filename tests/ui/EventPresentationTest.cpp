/*
 * Checks the display-free helpers that turn core events into what the launcher shows and posts
 * back. They cover the progress percent and line, notice messages with their bracketed codes,
 * status entries, the callbacks sent for each answer, and the Play countdown. The language index
 * is process-wide state, so each test resets it to English in TearDown. Texts checked after
 * setLanguageIndex(1) come out in French.
 */
#include "ui/EventPresentation.h"

#include <gtest/gtest.h>

#include "ui/Texts.h"

namespace Quillmoran {
namespace {

class EventPresentationTest : public ::testing::Test {
 protected:
  // Restores English so the language set by one test cannot leak into the next.
  void TearDown() override { setLanguageIndex(0); }
};

TEST_F(EventPresentationTest, ProgressTable) {
  struct Case {
    double done;
    double total;
    bool complete;
    int percent;
  };
  const std::vector<Case> cases = {
      {0, 0, true, 100},  // nothing to fetch counts as complete
      {5, 0, false, 0},
      {0, 100, false, 0},
      {999999, 1000000, false, 99},  // truncated, never rounded up to 100
      {100, 100, true, 100},
      {1, 3, false, 33},
      {5e9, 1e10, false, 50},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isProgressComplete(c.done, c.total), c.complete) << c.done << "/" << c.total;
    EXPECT_EQ(progressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
  // Each size is padded to four characters before its unit, so 3072 bytes prints as `   3 kB` and
  // 1536 as ` 1.5 kB`.
  EXPECT_EQ(progressLineText(1536, 3072, 1536),
            "Current download speed: 1.5 kB/s ( 1.5 kB /    3 kB)");
  EXPECT_EQ(progressPlaceholderText(), "Current download speed:  --");
  setLanguageIndex(1);
  EXPECT_EQ(progressLineText(0, 10, 0), "Vitesse de telechargement :  0 o/s (   0 o /   10 o)");
}

TEST_F(EventPresentationTest, NoticesAndTheirCodes) {
  struct Case {
    int32_t id;
    ErrorContainer error;
    std::string message;
  };
  // The code in brackets joins the first number as it is with the other two as two digits each:
  // {12, 3, 4} gives 120304 and {0, 0, 0} gives 00000. The restart notice shows no code.
  const std::vector<Case> cases = {
      {EVENT_RESTART_NEEDED, {3, 2, 0},
       "Harrowfell needs to restart. Click OK and wait a few minutes. The Restart process is automatic."},
      {EVENT_INVALID_INSTALL_PATH, {3, 2, 0}, "This is not a valid Harrowfell installation folder [30200]"},
      {EVENT_LAUNCHER_DOWNLOAD_FAILED, {3, 1, 1},
       "A new version of this update manager is available but cannot be downloaded. [30101]"},
      {EVENT_NETWORK_FATAL, {0, 0, 0}, "The application is unable access the Internet. [00000]"},
      {EVENT_INSTALL_FAILED, {12, 3, 4},
       "One of the downloaded files is corrupted. The update has been aborted. [120304]"},
      {EVENT_NETWORK_PROBLEM, {3, 1, 0}, ""},  // a question, not a notice
      {EVENT_STATUS_UPDATING_GAME, {3, 1, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(noticeMessage(c.id, c.error), c.message) << c.id;
  EXPECT_EQ(networkQuestionText(),
            "The application is unable access the Internet. Do you want to define your network "
            "settings ?");
}

TEST_F(EventPresentationTest, StatusTexts) {
  EXPECT_STREQ(statusEntryFor(EVENT_STATUS_UPDATING_GAME), TXT_UPDATING_GAME);
  EXPECT_STREQ(statusEntryFor(EVENT_STATUS_UPDATING_LAUNCHER), TXT_UPDATING_APPLICATION);
  EXPECT_STREQ(statusEntryFor(EVENT_STATUS_UPDATE_COMPLETE), TXT_UPDATE_COMPLETE);
  // Downloading has no fixed status entry; its line names the file through downloadingLine.
  EXPECT_EQ(statusEntryFor(EVENT_STATUS_DOWNLOADING), nullptr);
  setLanguageIndex(1);
  EXPECT_EQ(downloadingLine("a.7z"), "Téléchargement de a.7z");
  EXPECT_EQ(installingLine("a.7z"), "Installation de a.7z");
}

TEST_F(EventPresentationTest, AnswersPostTheRightCallbacks) {
  const EventPtr exit = makeEvent<Event>(EVENT_EXIT);
  const EventPtr saved = makeEvent<Event>(EVENT_OPTIONS_SAVED);
  const EventCallbacks one(EVENT_NETWORK_PROBLEM, {exit});
  const EventCallbacks two(EVENT_NETWORK_PROBLEM, {exit, saved});
  const EventCallbacks none(EVENT_NETWORK_FATAL, {});

  auto ids = [](const std::vector<EventPtr>& events) {
    std::vector<int32_t> result;
    for (const EventPtr& event : events) result.push_back(event->id);
    return result;
  };
  struct Case {
    const EventCallbacks* question;
    NetworkAnswer answer;
    std::vector<int32_t> posted;
  };
  // No posts just the first callback. A confirmed options dialog posts one EVENT_OPTIONS_SAVED per
  // callback: a fresh event stands in for the first, and the rest pass through. The
  // single-callback row shows this, with its EXIT turned into OPTIONS_SAVED.
  const std::vector<Case> cases = {
      {&one, NetworkAnswer::No, {EVENT_EXIT}},
      {&two, NetworkAnswer::No, {EVENT_EXIT}},
      {&one, NetworkAnswer::OptionsConfirmed, {EVENT_OPTIONS_SAVED}},
      {&two, NetworkAnswer::OptionsConfirmed, {EVENT_OPTIONS_SAVED, EVENT_OPTIONS_SAVED}},
      {&two, NetworkAnswer::OptionsCancelled, {EVENT_DIALOG_CANCELLED}},
      {&none, NetworkAnswer::No, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(networkAnswerEvents(*c.question, c.answer)), c.posted);
  }
  // The callbacks go back as the very objects the core sent.
  EXPECT_EQ(networkAnswerEvents(two, NetworkAnswer::OptionsConfirmed)[1], saved);
  // A notice's answer hands back its callbacks unchanged.
  EXPECT_EQ(noticeAnswerEvents(one).front(), exit);
  EXPECT_TRUE(noticeAnswerEvents(none).empty());
}

TEST_F(EventPresentationTest, CountdownLabelsFiveToOneThenPlaysAndIsNeverReset) {
  PlayCountdown countdown;
  for (const char* label : {"Play (5)", "Play (4)", "Play (3)", "Play (2)", "Play (1)"}) {
    const PlayCountdown::Tick tick = countdown.tick();
    EXPECT_FALSE(tick.play);
    EXPECT_EQ(tick.label, label);
  }
  // The sixth tick plays.
  EXPECT_TRUE(countdown.tick().play);
  EXPECT_TRUE(countdown.tick().play);  // a second countdown plays at its first tick
  setLanguageIndex(1);
  // A new countdown starts again at five, labelled in the current language.
  EXPECT_EQ(PlayCountdown().tick().label, "Jouer (5)");
}

}  // namespace
}  // namespace Quillmoran
