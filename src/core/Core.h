#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/ErrorContainer.h"
#include "base/EventHandler.h"
#include "core/LaunchParameters.h"
#include "base/Singleton.h"

namespace Quillmoran {

class UICore;

// The application core: start-up, the single-instance rule, the relaunch
// hand-off, and the event loop that drives the update workflow.
class Core : public EventHandler, public Singleton<Core> {
 public:
  // Runs the user interface on its own thread until the user closes it; it
  // then posts EVENT_QUIT to the core.
  using UserInterfaceEntry = std::function<void(LaunchParameters)>;

  Core();
  ~Core() override;

  // The whole run; the result is the process's exit code.
  int run(LaunchParameters params);

  // The user interface the normal run starts. Without one, a normal run ends
  // at once with exit code 1.
  void setUserInterfaceEntry(UserInterfaceEntry entry);

  UICore* getUI() const { return ui_; }
  int32_t getState() const { return state_; }

  static constexpr const char* kGameId = "harrowfell";
  static constexpr long kRelaunchDelayMs = 4000;

 protected:
  void handleEvent(EventPtr event) override;
  void onStop() override;

 private:
  int runRelaunch(const std::string& target);
  int runNormal();

  std::mutex fileRecordsMutex_;
  ErrorContainer lastDownloadError_;
  std::string systemMutexName_;
  UICore* ui_ = nullptr;
  LaunchParameters params_;
  int32_t state_ = 0;
  int32_t descriptorFailures_ = 0;
  int32_t fileIndex_ = 0;
  bool updateApplied_ = false;
  UserInterfaceEntry userInterfaceEntry_;
};

}  // namespace Quillmoran
