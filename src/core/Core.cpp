#include "core/Core.h"

#include <curl/curl.h>

#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/Log.h"
#include "config/LocalGameConfig.h"
#include "config/Options.h"
#include "config/PatchConfig.h"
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
  if (userInterfaceThread_.joinable()) userInterfaceThread_.join();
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

std::string Core::descriptorBaseUrl() {
  const char* fromEnvironment = std::getenv("QUILLMORAN_DESCRIPTOR_BASE_URL");
  std::string url = fromEnvironment != nullptr && *fromEnvironment != '\0'
                        ? fromEnvironment
                        : QUILLMORAN_DESCRIPTOR_BASE_URL;
  // The descriptor's name is appended as is: without the slash it would
  // become part of the folder's name.
  if (!url.ends_with('/')) url += '/';
  return url;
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
    platform::copyFileAtomically(kNewLauncher, target, 0755);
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
  LOG(Info, "Adresse des descripteurs : %s", maskUrlCredentials(descriptorBaseUrl()).c_str());
  userInterfaceThread_ = std::thread(userInterfaceEntry_, params_);
  Downloader::getInstance()->start(this);
  EventHandler::run(100);
  // The interface's last act was to post EVENT_QUIT (or it was told to close
  // on a restart): it ends on its own.
  if (userInterfaceThread_.joinable()) userInterfaceThread_.join();
  return exitCode_;
}

void Core::handleEvent(EventPtr event) {
  switch (event->id) {
    case EVENT_DIALOG_CANCELLED:
      // The folder question or the network settings were refused: the run
      // ends without having done its job. During a download (30, 31) the
      // failed file would otherwise wait for settings that never come.
      if (state_ == 20 || state_ == 21 || state_ == 30 || state_ == 31) {
        exitCode_ = 1;
        closeUI();
      }
      break;
    case EVENT_UI_STARTED:
      LOG(Trace, "UI démarrée");
      ui_ = static_cast<EventUIStarted&>(*event).ui;
      LOG(Trace, "UI definie");
      advance();
      break;
    case EVENT_QUIT:
      stop();
      break;
    case EVENT_PATH_CHOSEN:
      if (state_ == 20) {
        onPathChosen(static_cast<EventText&>(*event).text);
      } else {
        LOG(Error, "Chemin choisi, mais on sait pas quoi en faire");
      }
      break;
    case EVENT_DOWNLOAD_ERROR:
      lastDownloadError_ = static_cast<EventError&>(*event).error;
      break;
    case EVENT_OPTIONS_SAVED:
      LOG(Trace, "Sauvegarde des options...");
      if (!Options::getInstance()->save()) LOG(Trace, "Impossible de sauvegarder les options");
      Downloader::getInstance()->postEvent(makeEvent<Event>(EVENT_OPTIONS_CHANGED));
      if (state_ == 21) advance();
      break;
    case EVENT_PLAY:
      if (state_ == 40) {
        updateApplied_ = false;
        state_ = 50;
        advance();
      }
      break;
    case EVENT_DOWNLOAD_PROGRESS: {
      const auto& progress = static_cast<DownloadProgressEvent&>(*event);
      postToUI(makeEvent<EventRatio>(progress.done, progress.total, progress.speed));
      break;
    }
    case EVENT_DOWNLOAD_DONE:
      postToUI(makeEvent<EventRatio>(100, 100, 0));
      if (state_ == 30) {
        onLauncherDownloaded();
      } else if (acceptDownloadedGameFile()) {
        ++fileIndex_;
        onGameFileDownloaded();
      }
      break;
    case EVENT_DOWNLOAD_FAILED:
      onDownloadFailed(static_cast<EventInteger&>(*event).value);
      break;
    case EVENT_RESTART:
      restart();
      break;
    case EVENT_EXIT:
      exitAfterNotice();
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

void Core::postToUI(EventPtr event) {
  if (ui_ != nullptr) ui_->postEvent(std::move(event));
}

void Core::closeUI() {
  if (ui_ != nullptr) ui_->close();
}

void Core::postFailure(const ErrorContainer& error, int32_t noticeId) {
  postToUI(makeEvent<EventError>(EVENT_ERROR, error));
  postToUI(makeEvent<EventCallbacks>(noticeId, std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
}

}  // namespace Quillmoran
