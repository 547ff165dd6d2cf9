#include "net/URLElem.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "base/Log.h"
#include "net/Downloader.h"
#include "platform/Platform.h"
#include "system/Crc.h"

namespace Quillmoran {

namespace fs = std::filesystem;

fs::path memoPath(const fs::path& destination) {
  fs::path memo = destination;
  memo += ".crc";
  return memo;
}

uint32_t readMemo(const fs::path& memo, bool& found) {
  found = false;
  std::error_code ignored;
  if (!fs::exists(memo, ignored)) return 0;
  LOG(Info, "Reading last crc memo file : %s", memo.c_str());
  found = true;
  std::string content;
  try {
    std::ifstream in(memo, std::ios::binary);
    if (!in.is_open()) return 0;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // Unreadable (a folder in its place, for instance): found, but it
    // proves nothing.
    return 0;
  }
  static const std::regex crcPattern("([A-Fa-f0-9]{8})");
  std::smatch match;
  if (!std::regex_search(content, match, crcPattern)) return 0;
  LOG(Info, "Last CRC found and valid : %s", content.c_str());
  return parseHexCrc(match[1].str());
}

void writeMemo(const fs::path& memo, uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  platform::writeFileAtomically(memo, std::string_view(text, 8), 0644);
}

void URLElem::startTransfer(Downloader* owner, EventHandler* handler) {
  const fs::path memo = memoPath(destination);
  bool memoFound = false;
  const uint32_t memoCrc = readMemo(memo, memoFound);

  try {
    bool resume = false;
    if (expectedCrc != 0 && fs::exists(destination)) {
      if (fileCrc(destination) == expectedCrc) {
        LOG(Info, "File allready present, bypassing download");
        state = DownloadState::Rerequested;
        return;
      }
      resume = memoFound && memoCrc == expectedCrc;
    }
    if (resume) {
      LOG(Info, "File incomplete, resuming download");
      resumeOffset = static_cast<int64_t>(fs::file_size(destination));
    } else {
      resumeOffset = 0;
      // The memo is about to vouch for this version: no byte of another one
      // may stay in the file, even if we are stopped before the worker runs.
      if (fs::exists(destination)) fs::resize_file(destination, 0);
    }
    // The memo goes first, so a failure to write it is reported before any
    // worker exists rather than beside a running one. Like the transfer, it
    // creates a missing folder of the destination, one level deep.
    const fs::path folder = destination.parent_path();
    if (!folder.empty() && !fs::exists(folder)) fs::create_directory(folder);
    writeMemo(memo, expectedCrc);
  } catch (const std::exception& error) {
    LOG(Error, "Unable to prepare %s : %s", destination.c_str(), error.what());
    owner->failStart(*this);
    return;
  }
  owner->launchWorker(*this, handler);
}

}  // namespace Quillmoran
