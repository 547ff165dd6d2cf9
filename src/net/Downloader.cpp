#include "net/Downloader.h"

#include "base/Log.h"
#include "net/HttpFtpClient.h"

namespace Quillmoran {

namespace fs = std::filesystem;

namespace {

std::string idText(int32_t id) { return std::to_string(id); }

}  // namespace

Downloader::~Downloader() { shutdown(); }

void Downloader::start(EventHandler* parent) {
  // Ids start at 0 with the manager and are never reset: a download added
  // before start keeps an id no other download gets.
  if (parent != nullptr) parent_ = parent;
  if (loop_.joinable()) {
    if (!isStopRequested()) return;
    loop_.join();  // a loop that was stopped ends by itself
  }
  loop_ = std::thread([this] { run(50); });
}

int32_t Downloader::addDownload(const std::string& url, uint32_t expectedCrc,
                                const std::filesystem::path& destination) {
  std::lock_guard list(listMutex_);
  bool known = false;
  int32_t id = -1;
  for (const auto& record : downloads_) {
    if (record->url != url) continue;
    known = true;
    id = record->downloadId;
    if (record->state == DownloadState::Finished) {
      record->state = DownloadState::Rerequested;
    } else if (record->state != DownloadState::Downloading) {
      // A running transfer is left alone: two workers must never write
      // into one file.
      record->state = DownloadState::Starting;
    }
  }
  if (known) {
    scanRequested_ = true;
    return id;
  }
  // A second call before the loop has created the record gets the same id
  // rather than a second record for the same file.
  if (const auto pending = pendingAdds_.find(url); pending != pendingAdds_.end()) {
    return pending->second;
  }
  {
    std::lock_guard ids(idMutex_);
    id = nextId_++;
  }
  pendingAdds_.emplace(url, id);
  postEvent(makeEvent<EventURLPathID>(url, expectedCrc, destination, id));
  return id;
}

void Downloader::shutdown() {
  aborting_ = true;
  stopPermanently();
  if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
  reapWorkers(true);
}

std::vector<URLElem> Downloader::snapshot() const {
  std::lock_guard list(listMutex_);
  std::vector<URLElem> copies;
  for (const auto& record : downloads_) copies.push_back(*record);
  return copies;
}

int Downloader::activeTransfers() const {
  std::lock_guard list(listMutex_);
  return activeCount_;
}

void Downloader::downloadThread(const std::string& url, const std::filesystem::path& destination,
                                int64_t resumeOffset, EventHandler* handler, int32_t downloadId,
                                const std::atomic<bool>* abort) {
  HttpFtpClient client;
  client.setAbortFlag(abort);
  // The result travels as the events that get posts.
  client.get(url, destination, downloadId, resumeOffset, handler);
}

void Downloader::launchWorker(URLElem& record, EventHandler* handler) {
  ++activeCount_;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard workers(workersMutex_);
  workers_.push_back(Worker{
      std::thread([url = record.url, destination = record.destination,
                   offset = record.resumeOffset, handler, id = record.downloadId, ended,
                   abort = &aborting_] {
        downloadThread(url, destination, offset, handler, id, abort);
        *ended = true;
      }),
      ended});
}

void Downloader::failStart(URLElem& record) {
  // Reported like a transfer that could not write its file, so it takes the
  // usual way: one automatic retry, then a failure for the parent.
  record.error = ErrorContainer(2, 1, 5);
  LOG(Trace, "Probleme avec le Download %s", maskUrlCredentials(record.url).c_str());
  record.state = DownloadState::Error;
}

void Downloader::reapWorkers(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard workers(workersMutex_);
    for (auto worker = workers_.begin(); worker != workers_.end();) {
      if (all || worker->ended->load()) {
        finished.push_back(std::move(*worker));
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
  }
  for (Worker& worker : finished) worker.thread.join();
}

bool Downloader::resumeAddedNothing(const URLElem& record) {
  // A resume is only chosen when the file's checksum differs from the
  // expected one, so a resume that added no byte left a wrong file.
  if (record.resumeOffset <= 0 || record.expectedCrc == 0) return false;
  std::error_code error;
  const uintmax_t size = fs::file_size(record.destination, error);
  return !error && size == static_cast<uintmax_t>(record.resumeOffset);
}

URLElem* Downloader::findRecord(int32_t downloadId) {
  for (const auto& record : downloads_) {
    if (record->downloadId == downloadId) return record.get();
  }
  return nullptr;
}

void Downloader::postToParent(EventPtr event) {
  if (EventHandler* parent = parent_.load()) parent->postEvent(std::move(event));
}

void Downloader::handleEvent(EventPtr event) {
  switch (event->id) {
    case EVENT_TRANSFER_ERROR:
      lastTransferError_ = static_cast<EventError&>(*event).error;
      break;
    case EVENT_TRANSFER_PROGRESS: {
      const auto& progress = static_cast<EventDownloadStepProgress&>(*event);
      std::lock_guard list(listMutex_);
      URLElem* record = findRecord(progress.downloadId);
      if (record == nullptr) break;
      const double speed = progress.intervalMs > 0
                               ? (progress.received - record->done) * 1000.0 / progress.intervalMs
                               : 0.0;
      record->total = progress.total;
      record->done = progress.received;
      // The transfer counts only its own bytes; the parent wants the file's.
      const double offset = static_cast<double>(record->resumeOffset);
      postToParent(makeEvent<DownloadProgressEvent>(offset + record->total, offset + record->done,
                                                    speed, record->downloadId));
      break;
    }
    case EVENT_TRANSFER_DONE: {
      const int32_t id = static_cast<EventInteger&>(*event).value;
      std::lock_guard list(listMutex_);
      URLElem* record = findRecord(id);
      if (record == nullptr || record->state == DownloadState::Finished) break;
      const bool hadWorker = record->state == DownloadState::Downloading;
      if (hadWorker && resumeAddedNothing(*record)) {
        // The server holds nothing past our partial file, yet the start found
        // that file's checksum wrong: the bytes are damaged. Reporting it done
        // would fail the install, and every later start would resume the
        // same damaged file for ever; emptied, the retry fetches it whole.
        LOG(Warn, "Resumed file %s is complete but damaged, it will be fetched anew",
            record->destination.c_str());
        std::error_code ignored;
        fs::resize_file(record->destination, 0, ignored);
        record->error = ErrorContainer(2, 1, 6);
        LOG(Trace, "Probleme avec le Download %s", maskUrlCredentials(record->url).c_str());
        record->state = DownloadState::Error;
        --activeCount_;
        break;
      }
      record->state = DownloadState::Finished;
      record->done = record->total;
      postToParent(makeEvent<EventInteger>(EVENT_DOWNLOAD_DONE, id));
      if (hadWorker) --activeCount_;
      break;
    }
    case EVENT_TRANSFER_FAILED: {
      const int32_t id = static_cast<EventInteger&>(*event).value;
      std::lock_guard list(listMutex_);
      URLElem* record = findRecord(id);
      if (record == nullptr) break;
      record->error = lastTransferError_;
      if (record->state == DownloadState::Downloading) {
        LOG(Trace, "Probleme avec le Download %s", maskUrlCredentials(record->url).c_str());
        record->state = DownloadState::Error;
        --activeCount_;
      }
      break;
    }
    case EVENT_OPTIONS_CHANGED: {
      std::lock_guard list(listMutex_);
      for (const auto& record : downloads_) {
        if (record->state != DownloadState::Waiting) continue;
        record->retries = 0;
        record->state = DownloadState::Starting;
      }
      break;
    }
    case EVENT_ADD_DOWNLOAD: {
      const auto& add = static_cast<EventURLPathID&>(*event);
      std::lock_guard list(listMutex_);
      pendingAdds_.erase(add.url);
      auto record = std::make_shared<URLElem>();
      record->url = add.url;
      record->expectedCrc = add.expectedCrc;
      record->destination = add.destination;
      record->downloadId = add.downloadId;
      downloads_.push_back(std::move(record));
      scanRequested_ = true;
      break;
    }
    default:
      LOG(Error, "Unknown event : %i", event->id);
      break;
  }
}

void Downloader::onStart() {
  scheduled_.push_back(
      ScheduledEntry{SCHEDULED_DOWNLOAD_SCAN, std::chrono::system_clock::now(), scanPeriod_});
}

void Downloader::onLoop() {
  reapWorkers(false);
  // The next file of a queue starts at once, not up to a period later.
  if (scanRequested_.exchange(false)) scan();
  for (ScheduledEntry& entry : scheduled_) {
    if (!(entry.due < std::chrono::system_clock::now())) continue;
    if (entry.id == SCHEDULED_DOWNLOAD_SCAN) scan();
    // Missed periods are not made up in a burst.
    const auto now = std::chrono::system_clock::now();
    entry.due = entry.due + entry.period < now ? now + entry.period : entry.due + entry.period;
  }
}

void Downloader::startRecord(URLElem& record) {
  record.state = DownloadState::Downloading;
  record.startTransfer(this, this);
}

void Downloader::scan() {
  LOG(Trace, "Execution d'un evenement planifié");
  std::lock_guard list(listMutex_);
  for (const auto& pointer : downloads_) {
    URLElem& record = *pointer;
    const std::string id = idText(record.downloadId);
    const std::string url = maskUrlCredentials(record.url);
    switch (record.state) {
      case DownloadState::Starting:
        if (activeCount_ >= kMaxActiveTransfers) break;
        LOG(Trace, "Un Download en état starting id%s %s", id.c_str(), url.c_str());
        startRecord(record);
        break;
      case DownloadState::Downloading:
        LOG(Trace, "Un Download se telecharge normalement id%s %s", id.c_str(), url.c_str());
        break;
      case DownloadState::Waiting:
        LOG(Trace, "Un Download est en attente id%s %s", id.c_str(), url.c_str());
        break;
      case DownloadState::Finished:
        LOG(Trace, "Un download est terminé id%s %s", id.c_str(), url.c_str());
        break;
      case DownloadState::Error:
        LOG(Trace, "Un Download subit une erreur id%s %s", id.c_str(), url.c_str());
        if (activeCount_ < kMaxActiveTransfers && record.retries < 1) {
          LOG(Trace, "Nouvelle tentative id%s %s", id.c_str(), url.c_str());
          ++record.retries;
          startRecord(record);
        } else if (record.retries == 1) {
          record.state = DownloadState::Waiting;
          postToParent(makeEvent<EventError>(EVENT_DOWNLOAD_ERROR, record.error));
          postToParent(makeEvent<EventInteger>(EVENT_DOWNLOAD_FAILED, record.downloadId));
        }
        break;
      case DownloadState::Rerequested:
        LOG(Trace, "Un Download a été redemandé id%s %s", id.c_str(), url.c_str());
        record.state = DownloadState::Finished;
        postToParent(makeEvent<EventInteger>(EVENT_DOWNLOAD_DONE, record.downloadId));
        break;
      case DownloadState::Paused:
        break;
    }
  }
}

}  // namespace Quillmoran
