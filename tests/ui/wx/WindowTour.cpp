// Walks the window through its states and photographs each one from the
// display: the main window downloading and ready to play, both pages of the
// options dialog, the folder dialog and a notice. Used by
// scripts/screenshots; the language comes from the environment.
//
//   window_tour OUTPUT_FOLDER SUFFIX

#include <wx/button.h>
#include <wx/notebook.h>

#include <cstdio>

#include "WindowHarness.h"
#include "config/Options.h"
#include "ui/Texts.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"

namespace {

using namespace Quillmoran;
using namespace Quillmoran::test;

// The photo is taken with ImageMagick's import. A failure is reported on stderr and returned, and
// the tour goes on with the next state.
bool photograph(const std::string& windowId, const fs::path& file) {
  // Lets the toolkit finish drawing what it was just told to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ProcessResult result = runProcess({"/usr/bin/import", "-window", windowId, file.string()});
  if (result.exitCode != 0) {
    std::fprintf(stderr, "import failed for %s: %s", file.c_str(), result.err.c_str());
    return false;
  }
  std::printf("wrote %s\n", file.c_str());
  return true;
}

// Posts events as the core would and photographs each state. It returns 1 as soon as a needed
// window does not appear, and 0 only when every photograph was written.
int tour(const fs::path& folder, const std::string& suffix) {
  // A player behind an HTTP proxy, with the bitrates a loaded record has.
  Options* options = Options::getInstance();
  options->setProxyEnabled(true);
  options->setProxyType(PROXY_HTTP);
  options->setProxyUrl("proxy.example.com");
  options->setProxyPort(3128);
  options->setProxyLogin("player");
  options->setProxyPassword("secret");
  options->setGlobalDownloadRate(40);
  options->setGlobalUploadRate(4);
  options->setP2pDownloadRate(40);
  options->setP2pUploadRate(4);

  // Constructing the harness starts the toolkit, and its destructor closes the window on every
  // return from tour, early ones included.
  WindowHarness harness;
  // For folder "out" and suffix "en", name("main-ready") gives out/main-ready-en.png.
  auto name = [&](const std::string& what) { return folder / (what + "-" + suffix + ".png"); };
  bool ok = true;

  harness.post(makeEvent<Event>(EVENT_SHOW_WINDOW));
  harness.post(makeEvent<Event>(EVENT_UPDATE_STARTED));
  harness.post(makeEvent<Event>(EVENT_STATUS_UPDATING_GAME));
  harness.post(makeEvent<EventText>(EVENT_STATUS_DOWNLOADING, "harrowfell_1.0_to_1.1.7z"));
  harness.post(makeEvent<EventRatio>(3.2e6, 3.2e6, 0));
  harness.post(makeEvent<EventText>(EVENT_STATUS_DOWNLOADING, "harrowfell_1.1_to_1.2.7z"));
  harness.post(makeEvent<EventRatio>(2.9e6, 7.4e6, 1.7e6));
  // The anchored pattern requires the title to be exactly Harrowfell.
  const std::string main = harness.waitForWindow("^Harrowfell$");
  if (main.empty()) return 1;
  ok &= photograph(main, name("main-downloading"));

  harness.post(makeEvent<EventRatio>(7.4e6, 7.4e6, 0));
  harness.post(makeEvent<EventText>(EVENT_STATUS_INSTALLING, "harrowfell_1.1_to_1.2.7z"));
  harness.post(makeEvent<Event>(EVENT_STATUS_UPDATE_COMPLETE));
  harness.post(makeEvent<Event>(EVENT_READY_TO_PLAY));
  // The ready state counts as drawn once the play button reads the translated play text followed
  // by " (5)"; polling the label keeps the photo from coming before the events are handled.
  const std::string playFive = translate(TXT_PLAY) + " (5)";
  waitFor([&] {
    return harness.onGui([&] {
      return harness.app().getMainWindow()->playButton()->GetLabel().utf8_string() == playFive;
    });
  });
  ok &= photograph(main, name("main-ready"));

  // The network-problem event carries the exit event as its callback. Its question window has the
  // options caption, and pressing Return there is followed by waiting for the options dialog.
  harness.post(makeEvent<EventCallbacks>(EVENT_NETWORK_PROBLEM,
                                         std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
  const std::string question = harness.waitForWindow("^" + translate(TXT_OPTIONS_CAPTION) + "$");
  if (question.empty()) return 1;
  harness.pressKeys(question, {"Return"});
  // Both handles are needed: the wx object to switch pages, and the X id to photograph.
  wxGUIOptions* dialog = harness.waitForDialog<wxGUIOptions>();
  const std::string optionsId = harness.waitForWindow("^" + translate(TXT_OPTIONS_TITLE) + "$");
  if (dialog == nullptr || optionsId.empty()) return 1;
  ok &= photograph(optionsId, name("options-proxy"));
  // The page switch runs on the toolkit thread, and photograph's pause lets the new page be drawn.
  harness.onGui([dialog] { dialog->notebook()->SetSelection(1); });
  ok &= photograph(optionsId, name("options-bitrates"));
  harness.pressKeys(optionsId, {"Escape"});
  // Waiting here keeps the next window search from meeting the closing dialog.
  harness.waitForWindowGone("^" + translate(TXT_OPTIONS_TITLE) + "$");

  harness.post(makeEvent<Event>(EVENT_ASK_INSTALL_PATH));
  const std::string folderId = harness.waitForWindow("^" + translate(TXT_SELECT_FOLDER) + "$");
  if (folderId.empty()) return 1;
  ok &= photograph(folderId, name("folder"));
  harness.pressKeys(folderId, {"Escape"});
  harness.waitForWindowGone("^" + translate(TXT_SELECT_FOLDER) + "$");

  harness.post(makeEvent<EventError>(EVENT_ERROR, ErrorContainer(3, 5, 0)));
  harness.post(makeEvent<EventCallbacks>(EVENT_INSTALL_FAILED,
                                         std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
  // The notice has the main window's title.
  std::string notice;
  // The notice shares the main window's title, so the visible id that differs from main is taken.
  waitFor([&] {
    for (const std::string& id : harness.visibleWindows("^Harrowfell$")) {
      if (id != main) notice = id;
    }
    return !notice.empty();
  });
  if (notice.empty()) return 1;
  ok &= photograph(notice, name("notice"));
  harness.pressKeys(notice, {"Return"});
  // Return answers the notice, and the tour then waits until the core has received the exit event.
  harness.core.waitForCount(EVENT_EXIT, 1);
  return ok ? 0 : 1;
}

}  // namespace

// Exits with 2 for wrong usage and otherwise with tour's result; the output folder is created
// first, along with any missing parents.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SUFFIX\n", argv[0]);
    return 2;
  }
  fs::create_directories(argv[1]);
  return tour(argv[1], argv[2]);
}
