// Notices, the network question, and the folder dialog, answered on the
// display the way a user would.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "WindowHarness.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"

namespace Quillmoran {
namespace {

using namespace test;

// Ways of ending a box or dialog; answerBox accepts only the first four, while the dialogs also
// take the buttons.
enum class Answer { Enter, Escape, CloseBox, No, OkButton, CancelButton };

// The notice or question box, answered by keys or by its close box.
void answerBox(WindowHarness& harness, const std::string& title, Answer answer) {
  // An empty id means the window never appeared, and the window list is printed to help.
  const std::string id = harness.waitForWindow(title);
  ASSERT_FALSE(id.empty()) << harness.describeWindows();
  switch (answer) {
    case Answer::Enter: harness.pressKeys(id, {"Return"}); break;
    case Answer::Escape: harness.pressKeys(id, {"Escape"}); break;
    case Answer::CloseBox: harness.pressCloseBox(id); break;
    // alt+n is the keyboard shortcut for the question's No button.
    case Answer::No: harness.pressKeys(id, {"alt+n"}); break;
    // FAIL() also returns from answerBox, so an unsupported answer sends nothing.
    default: FAIL() << "a box has no such answer";
  }
}

TEST(DialogsTest, NoticesShowTheirCodeAndPostTheirCallbackOnceClosed) {
  WindowHarness harness;
  struct Case {
    int32_t id;
    ErrorContainer error;
    std::string message;
    Answer answer;
  };
  // Each notice is answered a different way, by Enter, Escape or the close box, and each way must
  // post the callback.
  const std::vector<Case> cases = {
      {EVENT_RESTART_NEEDED, {3, 1, 1},
       "Harrowfell needs to restart. Click OK and wait a few minutes. The Restart process is "
       "automatic.",
       Answer::Enter},
      {EVENT_INVALID_INSTALL_PATH, {3, 2, 0},
       "This is not a valid Harrowfell installation folder [30200]", Answer::Escape},
      {EVENT_LAUNCHER_DOWNLOAD_FAILED, {3, 1, 1},
       "A new version of this update manager is available but cannot be downloaded. [30101]",
       Answer::CloseBox},
      {EVENT_NETWORK_FATAL, {0, 0, 0}, "The application is unable access the Internet. [00000]",
       Answer::Enter},
      {EVENT_INSTALL_FAILED, {12, 3, 4},
       "One of the downloaded files is corrupted. The update has been aborted. [120304]",
       Answer::Enter},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.message);
    const EventPtr callback = makeEvent<Event>(EVENT_EXIT);
    // The error is posted ahead of the notice whose box shows its code, for example {3, 2, 0} as
    // [30200].
    harness.post(makeEvent<EventError>(EVENT_ERROR, c.error));
    harness.post(makeEvent<EventCallbacks>(c.id, std::vector<EventPtr>{callback}));
    const std::string box = harness.waitForWindow("^Harrowfell$");
    ASSERT_FALSE(box.empty());
    // Nothing goes back before the user has answered.
    EXPECT_EQ(harness.core.count(EVENT_EXIT), i);
    answerBox(harness, "^Harrowfell$", c.answer);
    ASSERT_TRUE(harness.core.waitForCount(EVENT_EXIT, i + 1));
    // The callback travels back as the same pointer the core sent, not a copy.
    EXPECT_EQ(harness.core.eventsOf<Event>(EVENT_EXIT).back(), callback) << "the same object";
    ASSERT_TRUE(harness.waitForWindowGone("^Harrowfell$"));
    const auto boxes = harness.messageBoxes();
    // messageBoxes grows by one per box shown, so one more per case.
    ASSERT_EQ(boxes.size(), i + 1);
    EXPECT_EQ(boxes.back().caption, "Harrowfell");
    EXPECT_EQ(boxes.back().message, c.message);
    EXPECT_TRUE(boxes.back().style & wxICON_EXCLAMATION);
  }
  harness.settle();
  // After settling, no late or duplicate callback has arrived.
  EXPECT_EQ(harness.core.count(EVENT_EXIT), cases.size());
}

TEST(DialogsTest, TheNetworkQuestionHasFourOutcomes) {
  WindowHarness harness;
  const std::string question = "^Options of Harrowfell update manager$";
  const EventPtr exit = makeEvent<Event>(EVENT_EXIT);
  const EventPtr retry = makeEvent<Event>(EVENT_OPTIONS_SAVED);
  struct Case {
    const char* name;
    std::vector<EventPtr> callbacks;
    Answer questionAnswer;
    Answer dialogAnswer;  // when Yes
    std::vector<EventPtr> expected;  // null: a new event of that id
    std::vector<int32_t> expectedIds;
  };
  // Escape on the question counts as No. A Yes with two callbacks posts a new OPTIONS_SAVED
  // followed by the second callback itself. Cancel and the close box both end in a single
  // DIALOG_CANCELLED.
  const std::vector<Case> cases = {
      {"no", {exit}, Answer::No, Answer::Enter, {exit}, {EVENT_EXIT}},
      {"escape is no", {exit, retry}, Answer::Escape, Answer::Enter, {exit}, {EVENT_EXIT}},
      {"yes, OK, one callback", {exit}, Answer::Enter, Answer::OkButton, {nullptr},
       {EVENT_OPTIONS_SAVED}},
      {"yes, OK, two callbacks", {exit, retry}, Answer::Enter, Answer::Enter, {nullptr, retry},
       {EVENT_OPTIONS_SAVED, EVENT_OPTIONS_SAVED}},
      {"yes, Cancel", {exit, retry}, Answer::Enter, Answer::CancelButton, {nullptr},
       {EVENT_DIALOG_CANCELLED}},
      {"yes, close box", {exit, retry}, Answer::Enter, Answer::CloseBox, {nullptr},
       {EVENT_DIALOG_CANCELLED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The core's event list keeps growing across cases, so only the part after `before` belongs to
    // this case.
    const size_t before = harness.core.events().size();
    harness.post(makeEvent<EventCallbacks>(EVENT_NETWORK_PROBLEM, c.callbacks));
    answerBox(harness, question, c.questionAnswer);
    // Enter answers the question Yes and opens the options dialog.
    if (c.questionAnswer == Answer::Enter) {
      wxGUIOptions* dialog = harness.waitForDialog<wxGUIOptions>();
      ASSERT_NE(dialog, nullptr);
      const std::string id = harness.waitForWindow("^Harrowfell- update options$");
      ASSERT_FALSE(id.empty());
      // Until the dialog closes, not even the question's answer may have gone back to the core.
      EXPECT_TRUE(harness.core.events().size() == before) << "nothing before the dialog ends";
      switch (c.dialogAnswer) {
        case Answer::Enter: harness.pressKeys(id, {"Return"}); break;
        case Answer::OkButton: harness.click(dialog->okButton()); break;
        case Answer::CancelButton: harness.click(dialog->cancelButton()); break;
        case Answer::CloseBox: harness.pressCloseBox(id); break;
        default: FAIL();
      }
      ASSERT_TRUE(harness.waitForWindowGone("^Harrowfell- update options$"));
    }
    // Waiting for at least the expected count and then settling lets the exact-size check catch
    // any event that arrives late.
    ASSERT_TRUE(waitFor([&] { return harness.core.events().size() >= before + c.expected.size(); }));
    harness.settle();
    const std::vector<EventPtr> all = harness.core.events();
    ASSERT_EQ(all.size(), before + c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(all[before + i]->id, c.expectedIds[i]) << i;
      // A null expectation checks only the id, for events the UI creates itself.
      if (c.expected[i] != nullptr) {
        EXPECT_EQ(all[before + i], c.expected[i]) << i;
      }
    }
  }
  const auto boxes = harness.messageBoxes();
  // The first recorded box is the question from the first case, asked with Yes and No buttons.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front().caption, "Options of Harrowfell update manager");
  EXPECT_EQ(boxes.front().message,
            "The application is unable access the Internet. Do you want to define your network "
            "settings ?");
  EXPECT_TRUE(boxes.front().style & wxYES_NO);
}

TEST(DialogsTest, TheFolderDialogPostsTheFieldOnOkAndCancelsEveryOtherWay) {
  ::setenv("HOME", "/home/player", 1);
  WindowHarness harness;
  const std::string title = "^Select Harrowfell installation folder$";
  struct Case {
    const char* name;
    std::string typed;  // replaces the field's text when not empty
    Answer answer;
    int32_t expectedId;
    std::string expectedFolder;
  };
  // The field's text is posted as it is, even for a folder that does not exist and with non-ASCII
  // characters. OK and Enter post it, while Cancel, Escape and the close box each cancel.
  const std::vector<Case> cases = {
      {"OK untouched", "", Answer::OkButton, EVENT_PATH_CHOSEN, "/home/player/Harrowfell"},
      {"a folder that does not exist", "/no/such/folder é", Answer::OkButton, EVENT_PATH_CHOSEN,
       "/no/such/folder é"},
      {"Enter in the field", "/srv/games/Harrowfell", Answer::Enter, EVENT_PATH_CHOSEN,
       "/srv/games/Harrowfell"},
      {"Cancel", "", Answer::CancelButton, EVENT_DIALOG_CANCELLED, ""},
      {"Escape", "", Answer::Escape, EVENT_DIALOG_CANCELLED, ""},
      {"close box", "", Answer::CloseBox, EVENT_DIALOG_CANCELLED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = harness.core.events().size();
    harness.post(makeEvent<Event>(EVENT_ASK_INSTALL_PATH));
    wxGUIPath* dialog = harness.waitForDialog<wxGUIPath>();
    ASSERT_NE(dialog, nullptr);
    const std::string id = harness.waitForWindow(title);
    ASSERT_FALSE(id.empty());
    wxTextCtrl* field = dialog->picker()->GetTextCtrl();
    if (!c.typed.empty()) {
      harness.click(field);
      // Select all and delete, so the typed text replaces the default instead of joining it.
      harness.pressKeys(id, {"ctrl+a", "BackSpace"});
      harness.typeText(id, c.typed);
      // The field is read on the GUI thread, and polling waits until each typed key has landed.
      ASSERT_TRUE(waitFor([&] {
        return harness.onGui([&] { return field->GetValue().utf8_string(); }) == c.typed;
      }));
    }
    switch (c.answer) {
      case Answer::OkButton: harness.click(dialog->FindWindow(wxID_OK)); break;
      case Answer::CancelButton: harness.click(dialog->FindWindow(wxID_CANCEL)); break;
      case Answer::Enter: harness.pressKeys(id, {"Return"}); break;
      case Answer::Escape: harness.pressKeys(id, {"Escape"}); break;
      case Answer::CloseBox: harness.pressCloseBox(id); break;
      default: FAIL();
    }
    ASSERT_TRUE(harness.waitForWindowGone(title));
    harness.settle();
    // Exactly one answer.
    const std::vector<EventPtr> all = harness.core.events();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back()->id, c.expectedId);
    if (c.expectedId == EVENT_PATH_CHOSEN) {
      // A PATH_CHOSEN event is an EventText, whose text holds the folder.
      EXPECT_EQ(static_cast<const EventText&>(*all.back()).text, c.expectedFolder);
    }
  }
}

// A close request while the folder dialog is open must not quit until the dialog is answered; then
// the cancel goes back first and the quit follows.
TEST(DialogsTest, AskedToCloseDuringADialogTheWindowWaitsForTheAnswer) {
  WindowHarness harness;
  harness.post(makeEvent<Event>(EVENT_SHOW_WINDOW));
  harness.post(makeEvent<Event>(EVENT_ASK_INSTALL_PATH));
  const std::string id = harness.waitForWindow("^Select Harrowfell installation folder$");
  ASSERT_FALSE(id.empty());
  // Closing the main window while the modal dialog is still up.
  harness.ui().close();
  harness.settle();
  EXPECT_TRUE(harness.isWindowVisible("^Select Harrowfell installation folder$"));
  EXPECT_EQ(harness.core.count(EVENT_QUIT), 0u);
  harness.pressKeys(id, {"Escape"});
  EXPECT_TRUE(harness.core.waitForCount(EVENT_QUIT, 1));
  // The UI_STARTED event posted at startup is left out of the comparison.
  EXPECT_EQ(harness.core.idsExcept(EVENT_UI_STARTED),
            (std::vector<int32_t>{EVENT_DIALOG_CANCELLED, EVENT_QUIT}));
}

}  // namespace
}  // namespace Quillmoran
