#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ErrorContainer.h"
#include "base/EventHandler.h"
#include "base/Singleton.h"
#include "core/LaunchParameters.h"
#include "net/HttpFtpClient.h"

namespace Quillmoran {

class UICore;

// One game file handed to the download manager and not yet installed.
struct GameFileDownload {
  std::string address;
  uint32_t expectedCrc = 0;
  std::filesystem::path destination;
  int32_t downloadId = -1;
  int32_t retriesOffered = 0;
  ErrorContainer error;
};

// The application core: start-up, the single-instance rule, the relaunch
// hand-off, and the event loop that drives the update workflow
// (Workflow.cpp), the installation of downloaded packages (Installation.cpp)
// and the game launch (GameLaunch.cpp).
class Core : public EventHandler, public Singleton<Core> {
 public:
  // Runs the user interface until it ends; its last act is to post
  // EVENT_QUIT to the core. Started on a thread of its own, which the core
  // joins once its loop is over.
  using UserInterfaceEntry = std::function<void(LaunchParameters)>;

  Core();
  ~Core() override;

  // The whole run; the result is the process's exit code: 0 when the run
  // handed over to the game, a new launcher or the launcher of another
  // folder, or when the user closed the interface; 1 when it ended on a
  // failure or a refusal.
  int run(LaunchParameters params);

  // The user interface the normal run starts. Without one, a normal run ends
  // at once with exit code 1.
  void setUserInterfaceEntry(UserInterfaceEntry entry);

  UICore* getUI() const { return ui_; }
  int32_t getState() const { return state_; }

  // The folder of the update descriptors: the environment variable
  // QUILLMORAN_DESCRIPTOR_BASE_URL when set, else the built-in address;
  // always ends with '/'.
  static std::string descriptorBaseUrl();

  // Copies the tree `from` into the folder `to`, replacing files of the same
  // name, each one atomically. False when `from` does not exist or an entry
  // vanished during the copy; throws std::filesystem::filesystem_error on
  // any other failure.
  static bool copyDirectory(const std::filesystem::path& from, const std::filesystem::path& to);

  static constexpr const char* kGameId = "harrowfell";
  static constexpr const char* kGameName = "Harrowfell";
  static constexpr const char* kGameExecutable = "Harrowfell.exe";
  // The games registry: the installed version is what it says.
  static constexpr const char* kRegistryFile = "games.xml";
  static constexpr const char* kNewLauncher = "_qlm.exe";
  static constexpr const char* kWorkFolder = "_quillmoran";
  static constexpr long kRelaunchDelayMs = 4000;
  // A failure notice gives the interface this long to close before the run
  // goes on winding down.
  static constexpr long kCloseDelayMs = 1000;

 protected:
  void handleEvent(EventPtr event) override;
  void onStop() override;

 private:
  int runRelaunch(const std::string& target);
  int runNormal();

  // Workflow.cpp
  void advance();
  bool loadLocalConfig();
  bool fetchDescriptor();
  void startLauncherUpdate();
  void onLauncherDownloaded();
  void startGameUpdate();
  void onGameFileDownloaded();
  // Checks the game file just downloaded against the digest its descriptor
  // gives, before anything is installed; a file that fails is deleted and
  // the run ends as for a corrupt package.
  bool acceptDownloadedGameFile();
  void onDownloadFailed(int32_t downloadId);
  void onPathChosen(const std::string& folder);
  void restart();
  void exitAfterNotice();

  // Installation.cpp
  void onGameFileInstalled();

  // GameLaunch.cpp
  void launchGame();
  // Ctrl-C was pressed: whatever step was under way when it came, nothing
  // is started after it (the run ends with 130 once EVENT_QUIT is handled).
  bool interruptedByUser() const;

  // Where the file of a descriptor address is downloaded: the work folder
  // and the address's last element. False when that element names no file.
  static bool downloadedFileFor(const std::string& address, std::filesystem::path& file);

  void postToUI(EventPtr event);
  void closeUI();
  // EVENT_ERROR with `error`, then the notice `noticeId` whose one callback
  // is EVENT_EXIT.
  void postFailure(const ErrorContainer& error, int32_t noticeId);

  std::mutex fileRecordsMutex_;
  std::vector<GameFileDownload> fileRecords_;
  ErrorContainer lastDownloadError_;
  std::string systemMutexName_;
  HttpFtpClient descriptorClient_;
  UICore* ui_ = nullptr;
  LaunchParameters params_;
  // Read by observers on other threads; written by the core's thread only.
  std::atomic<int32_t> state_{0};
  int32_t descriptorFailures_ = 0;
  int32_t fileIndex_ = 0;
  bool updateApplied_ = false;
  // The new launcher is fetched first, then its signature.
  bool launcherSignatureRequested_ = false;
  // The installed version an installation started from; if the games
  // registry still gives it afterwards, the packages did not bring the game
  // forward and fetching them again would loop for ever.
  std::optional<std::string> versionBeforeInstallation_;
  int exitCode_ = 0;
  UserInterfaceEntry userInterfaceEntry_;
  std::thread userInterfaceThread_;
};

}  // namespace Quillmoran
