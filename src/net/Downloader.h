#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "core/EventHandler.h"
#include "core/Singleton.h"

namespace Quillmoran {

// The download manager. (Skeleton: the queue, the transfers and the resume
// logic come with the network layer.)
class Downloader : public EventHandler, public Singleton<Downloader> {
 public:
  Downloader() = default;
  ~Downloader() override;

  // Starts the manager's loop on its own thread; events go to `parent`.
  void start(EventHandler* parent);
  int32_t addDownload(const std::string& url, uint32_t expectedCrc,
                      const std::filesystem::path& destination);
  // Stops the loop and waits for it; the owner calls it (or the destructor
  // does) before the manager goes away.
  void shutdown();

 protected:
  void handleEvent(EventPtr event) override;

 private:
  EventHandler* parent_ = nullptr;
  std::thread loop_;
};

}  // namespace Quillmoran
