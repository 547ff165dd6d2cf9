// The launcher: updates the game in its own folder, then starts it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/Log.h"
#include "config/PatchConfig.h"
#include "core/Core.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "ui/text/TextUserInterface.h"
#include "ui/wx/WindowUserInterface.h"

namespace {

// The statuses match main below: 2 for an unrecognised command line, 130 when either interface saw
// an interrupt, otherwise the result of core->run.
constexpr const char* kUsage =
    "Usage: quillmoran [--help | --version]\n"
    "Updates Harrowfell in the folder of this program, then starts the game.\n"
    "Without a display the launcher talks on the terminal; Ctrl-C stops it\n"
    "(what was downloaded is kept for the next run).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the launcher's version\n"
    "\n"
    "QUILLMORAN_DESCRIPTOR_BASE_URL, when set, replaces the built-in address of\n"
    "the update descriptors.\n"
    "Exit status: 0 when the game (or a new launcher) was started or the window\n"
    "was closed, 1 when the update failed or was refused, 2 on wrong usage,\n"
    "130 after Ctrl-C.\n";

// An empty value counts as unset, so an empty DISPLAY does not select the window interface.
bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quillmoran;
  // Only an exact single argument is recognised; "--help" followed by more words falls to the
  // check below and exits with 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillmoran %s\n", LAUNCHER_VERSION);
    return 0;
  }

  LaunchParameters params;
  params.kind = 1;
  params.commandLine = platform::commandLineText(argc, argv);
  params.argc = argc;
  params.argv = argv;
  // "--" and an absolute path is the hand-off from the previous launcher;
  // anything else would have it replace some file named by a stray word.
  const std::string& text = params.commandLine;
  // Empty text or a bare "--" starts normally, text beginning "--/" is taken as a relaunch, and
  // anything else prints the usage.
  const bool relaunch = text.size() >= 3 && text.starts_with("--/");
  if (!text.empty() && text != "--" && !relaunch) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::error_code ignored;
  // Taken before the core runs; a failure is ignored and leaves an empty path.
  const std::filesystem::path startFolder = std::filesystem::current_path(ignored);
  if (!relaunch) platform::watchInterrupts();

  Core* core = Core::getInstance();
  TextUserInterface textInterface(*core, startFolder);
  WindowUserInterface window(*core);
  // Runs inside core->run. It tries the window when a display variable is set, and falls back to
  // the text interface when window.run() returns false or no display is named.
  core->setUserInterfaceEntry([&textInterface, &window](LaunchParameters) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
      LOG(Info, "Interface graphique");
      if (window.run()) return;
      LOG(Info, "Interface texte : la boîte à outils graphique ne démarre pas");
    } else {
      LOG(Info, "Interface texte : ni DISPLAY ni WAYLAND_DISPLAY");
    }
    textInterface.run();
  });
  const int result = core->run(params);
  // Read before Core::kill; an interrupt seen by either interface overrides the core's result with
  // 130.
  const bool interrupted = textInterface.interrupted() || window.interrupted();
  Core::kill();
  return interrupted ? 130 : result;
}
