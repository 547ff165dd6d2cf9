#include "core/Core.h"

#include <curl/curl.h>

#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "config/LocalGameConfig.h"
#include "config/PatchConfig.h"
#include "base/Log.h"
#include "config/Options.h"
#include "core/SystemMutex.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "platform/Platform.h"

namespace Quillmoran {

namespace fs = std::filesystem;

Core::Core() : systemMutexName_(std::string("QuillmoranSystemMutex") + kGameId) {
  curl_global_init(CURL_GLOBAL_ALL);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

Core::~Core() {
  // The download manager first: its transfers use the transfer library and
  // the options, which go next.
  Singleton<Downloader>::kill();
  curl_global_cleanup();
  Singleton<Options>::kill();
  Singleton<LocalGameConfig>::kill();
  Singleton<PatchConfig>::kill();
}

void Core::setUserInterfaceEntry(UserInterfaceEntry entry) {
  userInterfaceEntry_ = std::move(entry);
}

int Core::run(LaunchParameters params) {
  switch (createSystemMutex(systemMutexName_)) {
    case SystemMutexResult::Created: break;
    case SystemMutexResult::AlreadyExists:  // the first instance goes on undisturbed
    case SystemMutexResult::Failed: return 1;
  }

  try {
    const fs::path folder = platform::executablePath().parent_path();
    LOG(Info, "Place libre disponible sur %s : %" PRIu64, folder.c_str(),
        platform::freeSpace(folder));
    fs::current_path(folder);
    params_ = params;
    descriptorFailures_ = 0;
    state_ = 10;
  } catch (const std::exception& error) {
    LOG(Error, "Exception : %s", error.what());
    return 1;
  }

  if (params.kind == 1) {
    LOG(Trace, "Liste d'arguments : <%s>", params.commandLine.c_str());
    if (params.commandLine.size() >= 3 && params.commandLine.starts_with("--")) {
      return runRelaunch(params.commandLine.substr(2));
    }
  }
  return runNormal();
}

int Core::runRelaunch(const std::string& target) {
  try {
    fs::current_path(platform::executablePath().parent_path());
  } catch (const std::exception& error) {
    LOG(Error, "Exception : %s", error.what());
    return 1;
  }
  // Leaves the old launcher, which started us, the time to end.
  platform::sleepMs(kRelaunchDelayMs);
  try {
    // Never a moment without a launcher at the target: the copy is renamed
    // over it only once complete (a running target is fine on this system).
    platform::copyFileAtomically("_qlm.exe", target, 0755);
    LOG(Info, "Free System Mutex");
    releaseSystemMutex();
    platform::spawn(SpawnRequest{target, {}});
    return 0;
  } catch (const std::exception& error) {
    LOG(Error, "Exception : %s", error.what());
    return 1;
  }
}

int Core::runNormal() {
  state_ = 11;
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->load();

  state_ = 12;
  if (!userInterfaceEntry_) {
    LOG(Error, "No user interface available");
    LOG(Info, "Free System Mutex");
    releaseSystemMutex();
    return 1;
  }
  std::thread(userInterfaceEntry_, params_).detach();
  Downloader::getInstance()->start(this);
  EventHandler::run(100);
  return 0;
}

void Core::handleEvent(EventPtr event) {
  switch (event->id) {
    case EVENT_UI_STARTED:
      LOG(Trace, "UI démarrée");
      ui_ = static_cast<EventUIStarted&>(*event).ui;
      LOG(Trace, "UI definie");
      break;
    case EVENT_QUIT:
      stop();
      break;
    default:
      LOG(Error, "Unknown event : %i", event->id);
      break;
  }
}

void Core::onStop() {
  LOG(Info, "Free System Mutex");
  releaseSystemMutex();
}

}  // namespace Quillmoran
