// The update workflow: from the installed version to the descriptor, then
// to a new launcher, the game's packages or the game itself.
#include <filesystem>

#include "base/Log.h"
#include "config/LocalGameConfig.h"
#include "config/PatchConfig.h"
#include "core/Core.h"
#include "core/SystemMutex.h"
#include "core/UICore.h"
#include "core/UpdateVerification.h"
#include "net/Downloader.h"
#include "platform/Platform.h"
#include "system/Crc.h"

namespace Quillmoran {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxDescriptorFailures = 2;  // a fourth attempt is not made

fs::path newLauncherSignature() { return fs::path(std::string(Core::kNewLauncher) + ".minisig"); }

// Removes what was downloaded of a new launcher, so that nothing unverified
// stays where it could be run.
void discardNewLauncher() {
  std::error_code ignored;
  fs::remove(Core::kNewLauncher, ignored);
  fs::remove(newLauncherSignature(), ignored);
}

}  // namespace

bool Core::downloadedFileFor(const std::string& address, fs::path& file) {
  // The descriptor comes from the network: "..", "." or nothing as the last
  // element would name the work folder itself or the game folder.
  const std::string name = address.substr(address.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return false;
  file = fs::path(kWorkFolder) / name;
  return true;
}

void Core::advance() {
  if (state_ <= 20 && !loadLocalConfig()) return;
  if (versionBeforeInstallation_) {
    const bool unchanged = *versionBeforeInstallation_ == LocalGameConfig::getInstance()->getVersion();
    versionBeforeInstallation_.reset();
    if (unchanged) {
      LOG(Error, "La version installee n'a pas change apres l'installation : %s",
          LocalGameConfig::getInstance()->getVersion().c_str());
      postFailure(ErrorContainer(3, 5, 1), EVENT_INSTALL_FAILED);
      return;
    }
  }
  if (state_ <= 21 && !fetchDescriptor()) return;
  PatchConfig* descriptor = PatchConfig::getInstance();
  if (state_ <= 30 && !descriptor->isLauncherUpToDate()) {
    state_ = 30;
    postToUI(makeEvent<Event>(EVENT_SHOW_WINDOW));
    startLauncherUpdate();
    return;
  }
  if (state_ <= 31 && !descriptor->isGameUpToDate()) {
    state_ = 31;
    postToUI(makeEvent<Event>(EVENT_SHOW_WINDOW));
    startGameUpdate();
    return;
  }
  if (!updateApplied_) {
    launchGame();
    return;
  }
  postToUI(makeEvent<Event>(EVENT_STATUS_UPDATE_COMPLETE));
  state_ = 40;
  postToUI(makeEvent<Event>(EVENT_READY_TO_PLAY));
}

bool Core::loadLocalConfig() {
  state_ = 20;
  LocalGameConfig* registry = LocalGameConfig::getInstance();
  if (registry->load("games.xml", kGameId)) {
    LOG(Info, "Version : %s %s", kGameName, registry->getVersion().c_str());
    return true;
  }
  LOG(Error, "Can't load LocalGame config : %s", registry->getLastError().c_str());
  postToUI(makeEvent<Event>(EVENT_ASK_INSTALL_PATH));
  return false;
}

bool Core::fetchDescriptor() {
  state_ = 21;
  const std::string name =
      std::string(kGameId) + "_" + LocalGameConfig::getInstance()->getVersion() + ".xml";
  const std::string address = descriptorBaseUrl() + name;
  if (descriptorFailures_ > kMaxDescriptorFailures) {
    postFailure(ErrorContainer(3, 1, 0), EVENT_NETWORK_FATAL);
    return false;
  }
  const auto networkProblem = [this] {
    ++descriptorFailures_;
    postToUI(makeEvent<EventCallbacks>(EVENT_NETWORK_PROBLEM,
                                       std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT)}));
  };
  std::string text;
  if (descriptorClient_.getString(address, -1, nullptr, text) != 0) {
    LOG(Error, "Erreur à la récupération du fichier de config online : %s",
        maskUrlCredentials(address).c_str());
    networkProblem();
    return false;
  }
  // The descriptor decides what is downloaded and run: nothing of it is
  // read before its signature is checked. Any failure counts as an
  // unreadable descriptor, so a retry may fetch a consistent pair.
  std::string signature;
  std::string failure;
  if (descriptorClient_.getString(address + ".minisig", -1, nullptr, signature) != 0) {
    failure = "signature " + maskUrlCredentials(address) + ".minisig unavailable";
  } else {
    verifyDescriptor(text, signature, name, failure);
  }
  if (!failure.empty()) {
    LOG(Error, "Erreur à la lecture du fichier de config online : %s", failure.c_str());
    networkProblem();
    return false;
  }
  PatchConfig* descriptor = PatchConfig::getInstance();
  if (!descriptor->parse(text)) {
    LOG(Error, "Erreur à la lecture du fichier de config online : %s",
        descriptor->getLastError().c_str());
    networkProblem();
    return false;
  }
  return true;
}

void Core::startLauncherUpdate() {
  postToUI(makeEvent<Event>(EVENT_UPDATE_STARTED));
  postToUI(makeEvent<Event>(EVENT_STATUS_UPDATING_LAUNCHER));
  postToUI(makeEvent<Event>(EVENT_STATUS_DOWNLOADING_LAUNCHER));
  launcherSignatureRequested_ = false;
  Downloader::getInstance()->addDownload(PatchConfig::getInstance()->getLauncherUrl(), 0,
                                         kNewLauncher);
}

void Core::onLauncherDownloaded() {
  // The signature lies beside the launcher under the same address plus
  // ".minisig"; it is fetched once the launcher is there.
  if (!launcherSignatureRequested_) {
    launcherSignatureRequested_ = true;
    Downloader::getInstance()->addDownload(
        PatchConfig::getInstance()->getLauncherUrl() + ".minisig", 0, newLauncherSignature());
    return;
  }

  std::string failure;
  if (!verifyNewLauncher(kNewLauncher, newLauncherSignature(),
                         PatchConfig::getInstance()->getLauncherVersion(), failure)) {
    LOG(Error, "Nouvelle version refusee : %s", failure.c_str());
    discardNewLauncher();
    postFailure(ErrorContainer(3, 1, 1), EVENT_LAUNCHER_DOWNLOAD_FAILED);
    return;
  }
  std::error_code ignored;
  fs::remove(newLauncherSignature(), ignored);
  // Downloads are plain files; this one is now known to be a launcher.
  fs::permissions(kNewLauncher, fs::perms(0755), ignored);
  LOG(Info, "Nouvelle version verifiee : %s", PatchConfig::getInstance()->getLauncherVersion().c_str());

  postToUI(makeEvent<Event>(EVENT_STATUS_RESTARTING));
  updateApplied_ = true;
  postToUI(makeEvent<EventCallbacks>(EVENT_RESTART_NEEDED,
                                     std::vector<EventPtr>{makeEvent<Event>(EVENT_RESTART)}));
}

void Core::restart() {
  fs::path executable;
  try {
    executable = platform::executablePath();
  } catch (const std::exception& error) {
    LOG(Error, "Exception : %s", error.what());
  }
  stop();
  LOG(Info, "Free System Mutex");
  releaseSystemMutex();
  closeUI();
  if (interruptedByUser()) return;
  // The verified copy in this folder, never one found through PATH.
  const std::string newLauncher = (fs::path(".") / kNewLauncher).string();
  if (executable.empty() || !platform::spawn(SpawnRequest{newLauncher, {"--" + executable.string()}})) {
    LOG(Error, "Impossible de lancer la nouvelle version : %s", kNewLauncher);
    exitCode_ = 1;
  }
}

void Core::startGameUpdate() {
  postToUI(makeEvent<Event>(EVENT_UPDATE_STARTED));
  postToUI(makeEvent<Event>(EVENT_STATUS_UPDATING_GAME));
  std::error_code error;
  if (!fs::is_directory(kWorkFolder) && !fs::create_directory(kWorkFolder, error) && error) {
    // The download manager reports the failure to write into it.
    LOG(Error, "Impossible de creer %s : %s", kWorkFolder, error.message().c_str());
  }
  fileIndex_ = 0;
  onGameFileDownloaded();
}

void Core::onGameFileDownloaded() {
  const auto files = PatchConfig::getInstance()->getFiles();
  if (fileIndex_ >= static_cast<int32_t>(files.size())) {
    {
      std::lock_guard lock(fileRecordsMutex_);
      fileRecords_.clear();
    }
    onGameFileInstalled();
    return;
  }

  const PatchFilePath& source = *files[fileIndex_]->paths.front();
  LOG(Info, "onGameFileDownloaded - On telecharge le fichier %s",
      maskUrlCredentials(source.path).c_str());
  GameFileDownload record;
  if (!downloadedFileFor(source.path, record.destination)) {
    LOG(Error, "Adresse sans nom de fichier : %s", maskUrlCredentials(source.path).c_str());
    postFailure(ErrorContainer(3, 5, 0), EVENT_INSTALL_FAILED);
    return;
  }
  record.address = source.path;
  record.expectedCrc = parseHexCrc(source.crc);

  postToUI(makeEvent<EventText>(EVENT_STATUS_DOWNLOADING, record.destination.filename().string()));
  postToUI(makeEvent<EventRatio>(0, 100, 0));
  record.downloadId =
      Downloader::getInstance()->addDownload(record.address, record.expectedCrc, record.destination);
  std::lock_guard lock(fileRecordsMutex_);
  fileRecords_.push_back(std::move(record));
}

bool Core::acceptDownloadedGameFile() {
  const auto files = PatchConfig::getInstance()->getFiles();
  if (fileIndex_ >= static_cast<int32_t>(files.size())) return true;
  const PatchFilePath& source = *files[fileIndex_]->paths.front();
  fs::path downloaded;
  std::string failure;
  if (downloadedFileFor(source.path, downloaded) && verifyPackageDigest(downloaded, source.blake2b, failure)) {
    return true;
  }
  LOG(Error, "Fichier refuse : %s", failure.c_str());
  // Not the publisher's package: it must not be resumed or installed later.
  std::error_code ignored;
  fs::remove(downloaded, ignored);
  postFailure(ErrorContainer(3, 5, 0), EVENT_INSTALL_FAILED);
  return false;
}

void Core::onDownloadFailed(int32_t downloadId) {
  LOG(Error, "Erreur durant le téléchargement d'un fichier");
  std::unique_lock lock(fileRecordsMutex_);
  for (GameFileDownload& record : fileRecords_) {
    if (record.downloadId != downloadId) continue;
    record.error = lastDownloadError_;
    if (record.retriesOffered > 0) {
      const ErrorContainer error = record.error;
      lock.unlock();
      postFailure(error, EVENT_NETWORK_FATAL);
      return;
    }
    ++record.retriesOffered;
    lock.unlock();
    postToUI(makeEvent<EventCallbacks>(
        EVENT_NETWORK_PROBLEM, std::vector<EventPtr>{makeEvent<Event>(EVENT_EXIT),
                                                     makeEvent<Event>(EVENT_OPTIONS_SAVED)}));
    return;
  }
  lock.unlock();
  // No record: the download was the new launcher or its signature.
  discardNewLauncher();
  postFailure(ErrorContainer(3, 1, 1), EVENT_LAUNCHER_DOWNLOAD_FAILED);
}

void Core::onPathChosen(const std::string& folder) {
  std::error_code ignored;
  if (fs::is_directory(folder, ignored) && fs::exists(fs::path(folder) / "games.xml", ignored)) {
    try {
      const fs::path executable = platform::executablePath();
      const fs::path target = fs::path(folder) / executable.filename();
      // The launcher already in that folder stays whole until the copy is.
      platform::copyFileAtomically(executable, target, 0755);
      LOG(Info, "Free System Mutex");
      releaseSystemMutex();
      if (interruptedByUser()) {
        closeUI();
        return;
      }
      if (!platform::spawn(SpawnRequest{target.string(), {}})) {
        LOG(Error, "Impossible de lancer %s", target.c_str());
        exitCode_ = 1;
      }
      closeUI();
      platform::sleepMs(kCloseDelayMs);
      return;
    } catch (const std::exception& error) {
      LOG(Error, "Exception : %s", error.what());
    }
  }
  postFailure(ErrorContainer(3, 2, 0), EVENT_INVALID_INSTALL_PATH);
}

void Core::exitAfterNotice() {
  // Every EVENT_EXIT answers a failure notice or a refused question.
  exitCode_ = 1;
  closeUI();
  platform::sleepMs(kCloseDelayMs);
}

}  // namespace Quillmoran
