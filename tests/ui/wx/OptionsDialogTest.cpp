// The options dialog, opened from the network question as in a real run,
// used with the keyboard and the mouse on the display.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "WindowHarness.h"
#include "config/Options.h"
#include "ui/wx/wxGUIOptions.h"

namespace Quillmoran {
namespace {

using namespace test;

// This is the anchored pattern for the dialog's title, used to find, wait for and check its
// window.
constexpr const char* kTitle = "^Harrowfell- update options$";

struct StoredProxy {
  bool enabled = true;
  int16_t type = PROXY_SOCKS5;
  std::string host = "proxy.example.com";
  int32_t port = 3128;
  std::string login = "player";
  std::string password = "s3cret pass";
};

// Options is one shared instance, so each case writes every proxy field and the rates 40, 4, 40
// and 4 afresh.
void store(const StoredProxy& proxy) {
  Options* options = Options::getInstance();
  options->setProxyEnabled(proxy.enabled);
  options->setProxyType(proxy.type);
  options->setProxyUrl(proxy.host);
  options->setProxyPort(proxy.port);
  options->setProxyLogin(proxy.login);
  options->setProxyPassword(proxy.password);
  options->setGlobalDownloadRate(40);
  options->setGlobalUploadRate(4);
  options->setP2pDownloadRate(40);
  options->setP2pUploadRate(4);
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  // Asks the network question, answers Yes, and returns the options dialog
  // with its window id.
  wxGUIOptions* open(std::string& id) {
    // The network problem carries EVENT_EXIT as its callback. Return on the question takes its
    // default answer, which opens the options dialog.
    harness.post(makeEvent<EventCallbacks>(
        EVENT_NETWORK_PROBLEM, std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
    const std::string question = harness.waitForWindow("^Options of Harrowfell update manager$");
    // This returns nullptr when the question or the dialog's window does not appear, so callers
    // stop on ASSERT_NE.
    if (question.empty()) return nullptr;
    harness.pressKeys(question, {"Return"});
    wxGUIOptions* dialog = harness.waitForDialog<wxGUIOptions>();
    id = harness.waitForWindow(kTitle);
    return id.empty() ? nullptr : dialog;
  }
  // Waits for the dialog to end and returns the id of what it posted.
  int32_t ended(size_t eventsBefore) {
    // Exactly one new event is required. settle runs anything still pending, so a second post from
    // the same close fails the size check.
    EXPECT_TRUE(harness.waitForWindowGone(kTitle));
    EXPECT_TRUE(waitFor([&] { return harness.core.events().size() > eventsBefore; }));
    harness.settle();
    const auto all = harness.core.events();
    EXPECT_EQ(all.size(), eventsBefore + 1);
    return all.back()->id;
  }
  std::string value(wxTextCtrl* field) {
    return harness.onGui([field] { return field->GetValue().utf8_string(); });
  }
  // Replaces the text of `field` as a user does: click, select all, type.
  void retype(const std::string& id, wxTextCtrl* field, const std::string& text) {
    // The click gives the field focus so the keys reach it. Empty text skips typing and leaves the
    // field cleared.
    harness.click(field);
    harness.pressKeys(id, {"ctrl+a", "BackSpace"});
    if (!text.empty()) harness.typeText(id, text);
  }

  WindowHarness harness;
};

TEST_F(OptionsDialogTest, ThePortFieldKeepsDigitsOnly) {
  struct Case {
    const char* name;
    int32_t storedPort;
    std::vector<std::string> keys;  // after a click in the field
    std::string typed;
    std::string pasted;  // after selecting all
    std::string shown;
    int32_t storedOnOk;
  };
  // Keys come after a click in the field, typed text after the keys, and a paste replaces
  // everything. A letter is refused when typed, and a paste holding one is dropped whole. No range
  // check applies, so 99999 is stored, but input stops at five digits, so 123456 leaves 12345.
  // Port 0 and an empty field map to each other.
  const std::vector<Case> cases = {
      {"port 0 shows empty", 0, {}, "", "", "", 0},
      {"a stored port shows", 3128, {}, "", "", "3128", 3128},
      {"a typed letter is refused", 3128, {"End"}, "a", "", "3128", 3128},
      {"a letter in the middle", 3128, {"Home", "Right", "Right"}, "x", "", "3128", 3128},
      {"a paste with a letter is refused whole", 3128, {}, "", "12a4", "3128", 3128},
      {"a paste of digits is taken", 3128, {}, "", "1080", "1080", 1080},
      {"empty stores 0", 3128, {"ctrl+a", "BackSpace"}, "", "", "", 0},
      {"no range check", 3128, {"ctrl+a", "BackSpace"}, "99999", "", "99999", 99999},
      {"five digits at most", 3128, {"ctrl+a", "BackSpace"}, "123456", "", "12345", 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredProxy proxy;
    proxy.port = c.storedPort;
    store(proxy);
    std::string id;
    wxGUIOptions* dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    wxTextCtrl* port = dialog->portField();
    EXPECT_EQ(value(port), c.storedPort == 0 ? "" : std::to_string(c.storedPort));
    // The field is clicked only when something will be done to it, so the plain cases press Return
    // without touching it.
    if (!c.keys.empty() || !c.typed.empty() || !c.pasted.empty()) harness.click(port);
    if (!c.keys.empty()) harness.pressKeys(id, c.keys);
    if (!c.typed.empty()) harness.typeText(id, c.typed);
    if (!c.pasted.empty()) {
      // The clipboard is filled on the GUI thread; wxClipboardLocker opens it for this scope and
      // closes it after.
      harness.onGui([&] {
        wxClipboardLocker lock;
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(c.pasted)));
      });
      // ctrl+a comes first, so the paste replaces 3128 whole instead of being inserted into it.
      harness.pressKeys(id, {"ctrl+a", "ctrl+v"});
    }
    harness.settle();
    EXPECT_EQ(value(port), c.shown);
    // Home then two Rights put the caret after "31". The refused x must leave it at 2 rather than
    // move it.
    if (std::string(c.name) == "a letter in the middle") {
      // The caret is back where it was before the letter.
      EXPECT_EQ(harness.onGui([port] { return port->GetInsertionPoint(); }), 2);
    }
    const size_t before = harness.core.events().size();
    // Return acts as OK: the dialog closes, posts EVENT_OPTIONS_SAVED and stores the port shown.
    harness.pressKeys(id, {"Return"});
    EXPECT_EQ(ended(before), EVENT_OPTIONS_SAVED);
    EXPECT_EQ(Options::getInstance()->getProxyPort(), c.storedOnOk);
  }
}

TEST_F(OptionsDialogTest, WithTheProxyEnabledTheHostMustBeANameOrAnAddress) {
  struct Case {
    bool enabled;
    std::string host;
    bool accepted;
  };
  // A space, a leading dash or an underscore makes a host invalid. A plain name, localhost, an
  // IPv4 or an IPv6 address passes, and with the proxy off even an empty host is accepted.
  const std::vector<Case> cases = {
      {true, "", false},
      {true, "bad host", false},
      {true, "-dash.example.com", false},
      {true, "proxy_1.example.com", false},
      {true, "proxy.example.com", true},
      {true, "192.168.0.1", true},
      {true, "fe80::1", true},
      {true, "localhost", true},
      {false, "", true},  // no proxy: the host is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.enabled ? " with proxy" : " without proxy"));
    StoredProxy proxy;
    proxy.enabled = c.enabled;
    store(proxy);
    std::string id;
    wxGUIOptions* dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    // Each freshly opened dialog starts with the host error hidden.
    EXPECT_FALSE(harness.onGui([dialog] { return dialog->hostError()->IsShown(); }));
    if (c.enabled) {
      retype(id, dialog->hostField(), c.host);
    } else {
      // With the proxy off the host field is greyed and cannot be typed into, so its value is set
      // directly. ChangeValue sends no text event.
      harness.onGui([&] { dialog->hostField()->ChangeValue(wxString::FromUTF8(c.host)); });
    }
    ASSERT_TRUE(waitFor([&] { return value(dialog->hostField()) == c.host; }));
    const size_t before = harness.core.events().size();
    harness.pressKeys(id, {"Return"});
    // A refused host keeps the dialog open, posts nothing and leaves the stored host untouched. A
    // valid host typed afterwards then saves normally.
    if (!c.accepted) {
      // Still open, with the message beside the field; nothing stored.
      ASSERT_TRUE(waitFor([&] { return harness.onGui([dialog] {
        return dialog->hostError()->IsShown();
      }); }));
      EXPECT_TRUE(harness.isWindowVisible(kTitle));
      EXPECT_EQ(harness.core.events().size(), before);
      EXPECT_EQ(Options::getInstance()->getProxyUrl(), "proxy.example.com");
      retype(id, dialog->hostField(), "proxy2.example.com");
      harness.pressKeys(id, {"Return"});
      EXPECT_EQ(ended(before), EVENT_OPTIONS_SAVED);
      EXPECT_EQ(Options::getInstance()->getProxyUrl(), "proxy2.example.com");
    } else {
      EXPECT_EQ(ended(before), EVENT_OPTIONS_SAVED);
      EXPECT_EQ(Options::getInstance()->getProxyUrl(), c.host);
    }
  }
}

TEST_F(OptionsDialogTest, ApplyStoresAtOnceAndCancelKeepsWhatWasApplied) {
  store(StoredProxy{});
  std::string id;
  wxGUIOptions* dialog = open(id);
  ASSERT_NE(dialog, nullptr);
  retype(id, dialog->portField(), "1080");
  const size_t before = harness.core.events().size();
  harness.click(dialog->applyButton());
  // Apply stores at once and leaves the dialog open. The wait is needed because the click is
  // handled on the GUI thread.
  ASSERT_TRUE(waitFor([] { return Options::getInstance()->getProxyPort() == 1080; }));
  EXPECT_TRUE(harness.isWindowVisible(kTitle));
  retype(id, dialog->portField(), "8118");
  // Cancel posts EVENT_DIALOG_CANCELLED and drops only the 8118 typed since Apply, so 1080 stays
  // stored.
  harness.click(dialog->cancelButton());
  EXPECT_EQ(ended(before), EVENT_DIALOG_CANCELLED);
  EXPECT_EQ(Options::getInstance()->getProxyPort(), 1080);

  // Escape leaves the record as it was.
  dialog = open(id);
  ASSERT_NE(dialog, nullptr);
  retype(id, dialog->portField(), "8118");
  const size_t beforeEscape = harness.core.events().size();
  harness.pressKeys(id, {"Escape"});
  EXPECT_EQ(ended(beforeEscape), EVENT_DIALOG_CANCELLED);
  EXPECT_EQ(Options::getInstance()->getProxyPort(), 1080);
}

TEST_F(OptionsDialogTest, UncheckingTheProxyGreysItsFieldsWhichAreStillStored) {
  StoredProxy proxy;
  proxy.type = 7;  // outside 1 to 3: shown as HTTP, stored as 1
  store(proxy);
  std::string id;
  wxGUIOptions* dialog = open(id);
  ASSERT_NE(dialog, nullptr);
  struct Shown {
    bool checked, panelEnabled, http, bitratesEnabled, masked;
    int rates[4];
    std::string login, password;
  };
  auto shown = [&] {
    return harness.onGui([dialog] {
      // s{} zeroes every member the lambda does not set, such as login, which is never read from
      // the dialog.
      Shown s{};
      s.checked = dialog->proxyCheck()->GetValue();
      s.panelEnabled = dialog->proxyPanel()->IsEnabled();
      // The radio button is found by its window name. The test expects it to be the HTTP choice,
      // selected for the out-of-range type.
      s.http = static_cast<wxRadioButton*>(dialog->FindWindow("radioButton"))->GetValue();
      s.bitratesEnabled = dialog->bitratesPage()->IsEnabled();
      s.masked = dialog->passwordField()->HasFlag(wxTE_PASSWORD);
      int i = 0;
      // Spin controls are looked for one level below the page's children, in child order. That
      // order fixes the expected 40, 4, 40, 4.
      for (wxWindow* child : dialog->bitratesPage()->GetChildren()) {
        for (wxWindow* control : child->GetChildren()) {
          if (auto* spin = dynamic_cast<wxSpinCtrl*>(control)) s.rates[i++] = spin->GetValue();
        }
      }
      s.password = dialog->passwordField()->GetValue().utf8_string();
      return s;
    });
  };
  Shown first = shown();
  EXPECT_TRUE(first.checked);
  EXPECT_TRUE(first.panelEnabled);
  EXPECT_TRUE(first.http);
  // In this state the bitrates page starts greyed, and the password field masks its text.
  EXPECT_FALSE(first.bitratesEnabled);
  EXPECT_TRUE(first.masked);
  EXPECT_EQ(std::vector<int>(first.rates, first.rates + 4), (std::vector<int>{40, 4, 40, 4}));
  EXPECT_EQ(first.password, "s3cret pass");

  harness.click(dialog->proxyCheck());
  // The click is handled on the GUI thread, so the test waits until the panel is greyed.
  ASSERT_TRUE(waitFor([&] { return !shown().panelEnabled; }));
  EXPECT_FALSE(shown().checked);
  const size_t before = harness.core.events().size();
  harness.click(dialog->okButton());
  EXPECT_EQ(ended(before), EVENT_OPTIONS_SAVED);
  // Only the enabled flag changes. The greyed fields, the type mapped to PROXY_HTTP and the rates
  // are all stored as they were shown.
  const Options* options = Options::getInstance();
  EXPECT_FALSE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyType(), PROXY_HTTP);
  EXPECT_EQ(options->getProxyUrl(), "proxy.example.com");
  EXPECT_EQ(options->getProxyPort(), 3128);
  EXPECT_EQ(options->getProxyLogin(), "player");
  EXPECT_EQ(options->getProxyPassword(), "s3cret pass");
  EXPECT_EQ(options->getGlobalDownloadRate(), 40);
  EXPECT_EQ(options->getGlobalUploadRate(), 4);
  EXPECT_EQ(options->getP2pDownloadRate(), 40);
  EXPECT_EQ(options->getP2pUploadRate(), 4);
  // The password is never written to the log.
  EXPECT_EQ(readFile("logs.log").find("s3cret pass"), std::string::npos);
}

}  // namespace
}  // namespace Quillmoran
