#include <curl/curl.h>

#include <cstdio>

#include "ToolCommand.h"
#include "base/EventHandler.h"
#include "config/Options.h"
#include "net/Downloader.h"
#include "system/Crc.h"

namespace Quillmoran::tool {

namespace {

// Receives the download manager's events in the launcher's place: one line
// of progress on standard error, and the outcome of the one download.
class FetchWatcher : public EventHandler {
 public:
  int32_t downloadId = -1;
  int exitCode = 1;

 protected:
  void handleEvent(EventPtr event) override {
    switch (event->id) {
      case EVENT_DOWNLOAD_PROGRESS: {
        const auto& progress = static_cast<DownloadProgressEvent&>(*event);
        if (progress.downloadId == downloadId) showProgress(progress);
        break;
      }
      case EVENT_DOWNLOAD_ERROR:
        error_ = static_cast<EventError&>(*event).error;
        break;
      case EVENT_DOWNLOAD_DONE:
        if (static_cast<EventInteger&>(*event).value != downloadId) break;
        // The last sample is up to half a second old: end on the whole file.
        if (progressShown_ && lastTotal_ > 0) {
          std::fprintf(stderr, "\r%5.1f%%  %.0f / %.0f bytes  %-12s", 100.0, lastTotal_, lastTotal_,
                       "done");
        }
        endProgressLine();
        exitCode = 0;
        stop();
        break;
      case EVENT_DOWNLOAD_FAILED:
        if (static_cast<EventInteger&>(*event).value != downloadId) break;
        endProgressLine();
        std::fprintf(stderr, "error %s\n", error_.codeText().c_str());
        exitCode = 1;
        stop();
        break;
      default: break;
    }
  }

 private:
  void showProgress(const DownloadProgressEvent& progress) {
    const double megabytesPerSecond = progress.speed / 1e6;
    if (progress.total > 0) {
      std::fprintf(stderr, "\r%5.1f%%  %.0f / %.0f bytes  %.2f MB/s   ",
                   100.0 * progress.done / progress.total, progress.done, progress.total,
                   megabytesPerSecond);
    } else {
      std::fprintf(stderr, "\r%.0f bytes  %.2f MB/s   ", progress.done, megabytesPerSecond);
    }
    std::fflush(stderr);
    progressShown_ = true;
    lastTotal_ = progress.total;
  }
  void endProgressLine() {
    if (progressShown_) std::fputc('\n', stderr);
    progressShown_ = false;
  }

  ErrorContainer error_;
  bool progressShown_ = false;
  double lastTotal_ = 0;
};

int fetchCommand(const Arguments& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) {
    std::fprintf(stderr, "usage: quillmoran-tool fetch URL OUT [CRC]\n");
    return 2;
  }
  const uint32_t expectedCrc = arguments.size() == 3 ? parseHexCrc(arguments[2]) : 0;

  curl_global_init(CURL_GLOBAL_ALL);
  // The proxy the launcher would use from this folder.
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->load();

  FetchWatcher watcher;
  Downloader* downloader = Downloader::getInstance();
  downloader->start(&watcher);
  watcher.downloadId = downloader->addDownload(arguments[0], expectedCrc, arguments[1]);
  watcher.run(100);

  // The manager's loop and workers end before what they use goes away.
  Downloader::kill();
  curl_global_cleanup();
  Options::kill();
  // "Done" means the transfer ended well; only the checksum says the file is
  // the one asked for (the launcher refuses to install it otherwise).
  if (watcher.exitCode == 0 && expectedCrc != 0 && !checkFileCrc(arguments[1], expectedCrc)) {
    std::fprintf(stderr, "error %s\n", ErrorContainer(3, 5, 0).codeText().c_str());
    return 1;
  }
  return watcher.exitCode;
}

}  // namespace

std::vector<ToolCommand> netCommands() {
  return {{"fetch", "URL OUT [CRC]",
           "download URL into OUT as the launcher would (memo, skip, resume, retry, proxy of "
           "./quillmoran.xml); CRC: expected checksum in hex, 0 or absent when unknown",
           fetchCommand}};
}

}  // namespace Quillmoran::tool
