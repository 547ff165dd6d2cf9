#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/EventHandler.h"
#include "base/Singleton.h"
#include "net/URLElem.h"

namespace Quillmoran {

// Entry id of the periodic scan of the download list (not an event id).
constexpr int32_t SCHEDULED_DOWNLOAD_SCAN = 46;

// The download manager: one record per URL for the life of the process, at
// most two transfers at once on worker threads, one automatic retry, and
// progress / done / failed events for each download to its parent.
class Downloader : public EventHandler, public Singleton<Downloader> {
 public:
  static constexpr int kMaxActiveTransfers = 2;
  static constexpr std::chrono::milliseconds kScanPeriod{2000};

  Downloader() = default;
  ~Downloader() override;

  // Starts the manager's loop on its own thread; events go to `parent`.
  void start(EventHandler* parent);
  // The period of the scan of the download list (kScanPeriod unless
  // changed); call it before start. A download added, or added again, does
  // not wait for the period: it wakes the scan.
  void setScanPeriod(std::chrono::milliseconds period) { scanPeriod_ = period; }
  // Callable from any thread. Returns the download's id: a URL already known
  // (or still being added) keeps its id and its record.
  int32_t addDownload(const std::string& url, uint32_t expectedCrc,
                      const std::filesystem::path& destination);
  // Stops the loop, tells running transfers to abort and waits for the loop
  // and every worker; the owner calls it (or the destructor does) before the
  // manager goes away. No event is handled or posted afterwards.
  void shutdown();

  // Copies of the records, in the order they were added.
  std::vector<URLElem> snapshot() const;
  int activeTransfers() const;

  // The body of each worker thread: one transfer, reported to `handler`.
  static void downloadThread(const std::string& url, const std::filesystem::path& destination,
                             int64_t resumeOffset, EventHandler* handler, int32_t downloadId,
                             const std::atomic<bool>* abort);

 protected:
  void handleEvent(EventPtr event) override;
  void onStart() override;
  void onLoop() override;
  void scan();

  std::atomic<EventHandler*> parent_{nullptr};

 private:
  friend struct URLElem;

  struct ScheduledEntry {
    int32_t id;
    std::chrono::system_clock::time_point due;
    std::chrono::microseconds period;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  // Both run with the list lock held, from URLElem::startTransfer.
  void launchWorker(URLElem& record, EventHandler* handler);
  void failStart(URLElem& record);

  void startRecord(URLElem& record);
  URLElem* findRecord(int32_t downloadId);
  // Whether the record's resumed transfer ended without adding a byte.
  static bool resumeAddedNothing(const URLElem& record);
  void postToParent(EventPtr event);
  void reapWorkers(bool all);

  mutable std::mutex listMutex_;  // the list, every record, activeCount_, pendingAdds_
  std::vector<std::shared_ptr<URLElem>> downloads_;
  // URLs handed to the loop by addDownload whose record does not exist yet.
  std::map<std::string, int32_t> pendingAdds_;
  int activeCount_ = 0;

  std::mutex idMutex_;  // nextId_ only; taken inside the list lock, never around it
  int32_t nextId_ = 0;

  ErrorContainer lastTransferError_;  // the loop thread's alone
  std::vector<ScheduledEntry> scheduled_;
  std::chrono::milliseconds scanPeriod_ = kScanPeriod;
  std::atomic<bool> scanRequested_{false};

  std::thread loop_;
  std::atomic<bool> aborting_{false};
  std::mutex workersMutex_;
  std::list<Worker> workers_;
};

}  // namespace Quillmoran
