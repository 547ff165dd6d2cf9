#include "net/Downloader.h"

#include "core/Log.h"

namespace Quillmoran {

Downloader::~Downloader() { shutdown(); }

void Downloader::start(EventHandler* parent) {
  if (parent != nullptr) parent_ = parent;
  if (loop_.joinable()) return;
  loop_ = std::thread([this] { run(50); });
}

int32_t Downloader::addDownload(const std::string&, uint32_t, const std::filesystem::path&) {
  return -1;
}

void Downloader::shutdown() {
  stopPermanently();
  if (loop_.joinable()) loop_.join();
}

void Downloader::handleEvent(EventPtr event) { LOG(Error, "Unknown event : %i", event->id); }

}  // namespace Quillmoran
