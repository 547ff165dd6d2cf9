// The seven languages: chosen from the locale environment, and laid out so
// that no text is cut in any of them.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "WindowHarness.h"
#include "ui/Texts.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"

namespace Quillmoran {
namespace {

using namespace test;

// LC_ALL and LC_MESSAGES both take precedence over LANG in POSIX locale lookup. They are removed
// first, so a value left by the shell or by an earlier case cannot override the LANG set here.
void useLocale(const char* lang) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", lang, 1);
}

TEST(LanguageTest, FrenchLocaleShowsTheFrenchTexts) {
  // This is set before the harness is built, so everything the harness creates sees the French
  // environment.
  useLocale("fr_FR.UTF-8");
  WindowHarness harness;
  harness.post(makeEvent<Event>(EVENT_STATUS_UPDATING_GAME));
  harness.post(makeEvent<EventText>(EVENT_STATUS_DOWNLOADING, "a.7z"));
  // This is 1536 of 3072 bytes at 1536 bytes a second. Divided by 1024, these read 1.5 ko/s, 1.5
  // ko and 3 ko, padded to the fixed widths the expected log line shows.
  harness.post(makeEvent<EventRatio>(1536, 3072, 1536));
  // onGui runs the lambda on the GUI thread and hands its tuple back, so the controls are read
  // only there.
  const auto [status, log, play] = harness.onGui([&] {
    wxGUIMain* window = harness.app().getMainWindow();
    return std::tuple(window->statusLine()->GetLabel().utf8_string(),
                      window->logArea()->GetValue().utf8_string(),
                      window->playButton()->GetLabel().utf8_string());
  });
  EXPECT_EQ(status, "Mise à jour du jeu en cours...");
  EXPECT_EQ(log, "Téléchargement de a.7z\nVitesse de telechargement : 1.5 ko/s ( 1.5 ko /    3 ko)\n");
  EXPECT_EQ(play, "Jouer");

  harness.post(makeEvent<EventError>(EVENT_ERROR, ErrorContainer(3, 5, 0)));
  // The failure carries EVENT_EXIT as its callback. Dismissing the box with Return must post it to
  // the core exactly once.
  harness.post(makeEvent<EventCallbacks>(EVENT_INSTALL_FAILED,
                                         std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
  const std::string box = harness.waitForWindow("^Harrowfell$");
  ASSERT_FALSE(box.empty());
  harness.pressKeys(box, {"Return"});
  ASSERT_TRUE(harness.core.waitForCount(EVENT_EXIT, 1));
  EXPECT_EQ(harness.messageBoxes().at(0).message,
            "Un des fichiers téléchargé est inutilisable, mise-à-jour interrompue. [30500]");
}

// One harness serves every case, so each case calls detectLanguage itself after changing the
// environment.
TEST(LanguageTest, TheLocaleEnvironmentChoosesOneOfSevenLanguages) {
  WindowHarness harness;
  struct Case {
    const char* lang;
    std::string play;
    std::string optionsTitle;
  };
  // de_CH shows the country is ignored, and es_ES and it_IT@euro show a missing codeset or a
  // modifier is too. ja_JP and C fall back to the English texts.
  const std::vector<Case> cases = {
      {"fr_FR.UTF-8", "Jouer", "Options de mise à jour de Harrowfell"},
      {"pt_BR.UTF-8", "Jogar", "Harrowfell - opções de atualização"},
      {"de_CH.UTF-8", "Spielen", "Anwendungoptionen von Harrowfell"},
      {"es_ES", "Jugar", "Opciones de actualización de Harrowfell"},
      {"it_IT@euro", "Gioca", "Harrowfell- opzioni dell'updater"},
      {"nl_BE.UTF-8", "Spelen", "Harrowfell - update opties"},
      {"ja_JP.UTF-8", "Play", "Harrowfell- update options"},
      {"C", "Play", "Harrowfell- update options"},
  };
  for (const Case& c : cases) {
    useLocale(c.lang);
    const auto [play, title] = harness.onGui([&] {
      detectLanguage();
      // The window is built after detectLanguage so its labels use the new language. Destroy lets
      // wx delete the frame, while the stack dialog dies when the lambda returns.
      auto* window = new wxGUIMain(harness.core);
      const std::string label = window->playButton()->GetLabel().utf8_string();
      window->Destroy();
      wxGUIOptions options(nullptr);
      return std::pair(label, options.GetTitle().utf8_string());
    });
    EXPECT_EQ(play, c.play) << c.lang;
    EXPECT_EQ(title, c.optionsTitle) << c.lang;
  }
}

// Whatever in `window` cannot show all of its text: a control smaller than
// its best size, or a sizer given less room than it needs.
void findClipped(wxWindow* window, std::vector<std::string>& clipped) {
  // A hidden window shows no text, so its whole subtree is skipped with it.
  if (!window->IsShown()) return;
  // Only these controls are held to their best size. Text fields and gauges are checked only
  // through the sizer test below.
  const bool hasText = dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window) ||
                       dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxRadioButton*>(window) ||
                       dynamic_cast<wxStaticBox*>(window);
  const wxSize size = window->GetSize();
  const wxSize best = window->GetBestSize();
  // Both axes count: a button 80x30 with best size 92x30 is reported as its label plus "is 80x30,
  // needs 92x30".
  if (hasText && (size.x < best.x || size.y < best.y)) {
    clipped.push_back(window->GetLabel().utf8_string() + wxString::Format(
        " is %dx%d, needs %dx%d", size.x, size.y, best.x, best.y).utf8_string());
  }
  // Any window with a sizer, the top-level one passed in included, must give that sizer at least
  // its minimum size in client area.
  if (wxSizer* sizer = window->GetSizer()) {
    const wxSize needed = sizer->GetMinSize();
    const wxSize room = window->GetClientSize();
    if (room.x < needed.x || room.y < needed.y) {
      clipped.push_back(window->GetName().utf8_string() + " '" + window->GetLabel().utf8_string() +
                        wxString::Format("' is %dx%d, needs %dx%d", room.x, room.y, needed.x,
                                         needed.y).utf8_string());
    }
  }
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel()) findClipped(child, clipped);
  }
}

// A label whose size stays fixed must be wide enough for `text`.
void expectRoomFor(wxWindow* label, const std::string& text, std::vector<std::string>& clipped) {
  // findClipped measures only the label present now, so a text set later is measured here. It is
  // measured in the label's font against its current width; height is not checked.
  if (label->GetTextExtent(wxString::FromUTF8(text)).x > label->GetSize().x) {
    clipped.push_back("no room for '" + text + "'");
  }
}

TEST(LayoutTest, NoTextIsCutInAnyLanguageAndTheWindowsKeepTheirSize) {
  WindowHarness harness;
  for (int language = 0; language < 7; ++language) {
    const std::vector<std::string> clipped = harness.onGui([&] {
      std::vector<std::string> found;
      setLanguageIndex(language);

      auto* main = new wxGUIMain(harness.core);
      findClipped(main, found);
      // The status line keeps its size while these texts are put into it later, so each must fit
      // the width laid out now.
      for (const char* status : {TXT_UPDATING_GAME, TXT_UPDATING_APPLICATION, TXT_UPDATE_COMPLETE}) {
        expectRoomFor(main->statusLine(), translate(status), found);
      }
      expectRoomFor(main->percentLabel(), "100%", found);
      expectRoomFor(main->percentLabel(), translate(TXT_PLEASE_WAIT), found);
      // The countdown label is longer than the plain one, so the window is checked again once it
      // is set.
      main->setPlayLabel(translate(TXT_PLAY) + " (5)");
      findClipped(main, found);
      // Without a resize border the user cannot enlarge the window to reveal cut text.
      if (main->HasFlag(wxRESIZE_BORDER)) found.push_back("the main window is resizable");
      if (main->GetClientSize().y < 300) found.push_back("the main window is under 300 high");
      main->Destroy();

      wxGUIOptions options(nullptr);
      findClipped(&options, found);
      // The host error label starts hidden, so it is shown and laid out here to check the room it
      // takes too.
      options.hostError()->Show();
      options.Layout();
      findClipped(&options, found);
      if (options.GetSize().x < 367 || options.GetSize().y < 334) {
        found.push_back("the options dialog is under 367 x 334");
      }
      if (options.HasFlag(wxRESIZE_BORDER)) found.push_back("the options dialog is resizable");

      wxGUIPath path(nullptr, harness.core);
      findClipped(&path, found);
      if (path.GetSize().x < 367 || path.GetSize().y < 139) {
        found.push_back("the folder dialog is under 367 x 139");
      }
      if (path.HasFlag(wxRESIZE_BORDER)) found.push_back("the folder dialog is resizable");
      return found;
    });
    EXPECT_TRUE(clipped.empty()) << "language " << language << ":\n"
                                 << ::testing::PrintToString(clipped);
  }
}

}  // namespace
}  // namespace Quillmoran
