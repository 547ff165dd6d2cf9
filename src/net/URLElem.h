#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/ErrorContainer.h"

namespace Quillmoran {

class Downloader;
class EventHandler;

// State of one download. The numbers are fixed: the scan dispatches on them.
enum class DownloadState : int32_t {
  Starting = 0,     // queued; the next scan starts it when a slot is free
  Downloading = 1,  // a worker transfer runs for it
  Waiting = 2,      // failed after its automatic retry; waits for new options
  Paused = 3,       // reserved; nothing puts a record in this state
  Finished = 4,
  Error = 5,        // the last transfer failed; the scan retries or gives up
  Rerequested = 6,  // asked for again, or found complete: reported done again
};

// One download, one per distinct URL, for the life of the process. Every
// field is guarded by the download manager's list lock.
struct URLElem {
  std::string url;
  uint32_t expectedCrc = 0;  // CRC-32 of the complete file; 0: unknown
  std::filesystem::path destination;
  int32_t downloadId = 0;
  DownloadState state = DownloadState::Starting;
  int32_t retries = 0;       // automatic retries used: 0 or 1
  int64_t resumeOffset = 0;  // bytes already in the file when the transfer started
  double total = 0;          // of the current transfer, from its last progress sample
  double done = 0;
  ErrorContainer error;      // codes of the last failed transfer

  // Decides how the destination is obtained (skip, resume or fresh) and, for
  // the last two, starts a worker reporting to `handler` and counts it in
  // `owner`. Runs on the manager's thread with its list lock held, after the
  // scan has set the record Downloading.
  void startTransfer(Downloader* owner, EventHandler* handler);
};

// The memo beside a destination: the expected CRC of the version whose bytes
// the destination holds, so that only those are ever continued.
std::filesystem::path memoPath(const std::filesystem::path& destination);
// The memo's CRC; `found` tells whether a memo exists at all (one without a
// valid value is found, with CRC 0).
uint32_t readMemo(const std::filesystem::path& memo, bool& found);
// Replaces the memo at once (never a half-written one). Throws
// std::filesystem::filesystem_error.
void writeMemo(const std::filesystem::path& memo, uint32_t crc);

}  // namespace Quillmoran
