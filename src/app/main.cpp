// The launcher: updates the game in its own folder, then starts it.
#include <atomic>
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
#include "ui/wx/WindowModule.h"

// The window module's bytes, carried in the executable (WindowModuleBytes.S).
extern "C" const unsigned char quillmoran_window_module[];
extern "C" const unsigned char quillmoran_window_module_end[];

namespace {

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

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Loads the window module and runs the window. False, with the reason, when
// no window could be shown: the text interface is used instead.
bool runWindow(Quillmoran::EventHandler& core, std::atomic<bool>& interrupted, std::string& reason) {
  using namespace Quillmoran;
  const size_t size = static_cast<size_t>(quillmoran_window_module_end - quillmoran_window_module);
  void* entry = platform::loadEmbeddedModule(quillmoran_window_module, size, kQuillmoranWindowEntryName, reason);
  if (entry == nullptr) {
    reason = "module de la fenêtre non chargé : " + reason;
    return false;
  }
  switch (reinterpret_cast<QuillmoranWindowEntry>(entry)(&core)) {
    case kQuillmoranWindowClosed:
      return true;
    case kQuillmoranWindowInterrupted:
      interrupted = true;
      return true;
    default:
      reason = "la boîte à outils graphique ne démarre pas";
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quillmoran;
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
  const bool relaunch = text.size() >= 3 && text.starts_with("--/");
  if (!text.empty() && text != "--" && !relaunch) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const bool display = isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
  // The window draws nothing with GL, and GTK's X11 start would otherwise
  // load a GL driver only to choose a visual. The game and a relaunched
  // launcher get the user's environment as it was. This works only because
  // the toolkit's libraries are loaded later, with the window module: linked
  // into the program, they still chose a GL visual despite it.
  if (display && std::getenv("GDK_GL") == nullptr) platform::setOwnEnvironment("GDK_GL", "disable");

  std::error_code ignored;
  const std::filesystem::path startFolder = std::filesystem::current_path(ignored);
  if (!relaunch) platform::watchInterrupts();

  Core* core = Core::getInstance();
  TextUserInterface textInterface(*core, startFolder);
  std::atomic<bool> windowInterrupted{false};
  core->setUserInterfaceEntry([&textInterface, &windowInterrupted, core, display](LaunchParameters) {
    if (display) {
      LOG(Info, "Interface graphique");
      std::string reason;
      if (runWindow(*core, windowInterrupted, reason)) return;
      LOG(Info, "Interface texte : %s", reason.c_str());
    } else {
      LOG(Info, "Interface texte : ni DISPLAY ni WAYLAND_DISPLAY");
    }
    textInterface.run();
  });
  const int result = core->run(params);
  const bool interrupted = textInterface.interrupted() || windowInterrupted;
  Core::kill();
  return interrupted ? 130 : result;
}
