#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/Singleton.h"

namespace Quillmoran {

// This update manager's own version; any other version in the descriptor
// means a newer (or older) update manager must replace this one.
inline constexpr const char* LAUNCHER_VERSION = "0.57";

enum PatchFileType : int32_t { FILE_FULL = 0, FILE_PATCH = 1 };

// One download source of a file.
struct PatchFilePath {
  std::string path;             // full URL
  std::string crc = "00000000"; // expected checksum, as written
  // The BLAKE2b-512 digest of the file in 128 lower-case hex digits; empty
  // when the descriptor gives none. Descriptors are signed, so unlike the
  // CRC this ties the package to what the publisher released.
  std::string blake2b;
};

// One file to fetch and install: a whole file or a patch package.
struct PatchFile {
  std::list<std::shared_ptr<PatchFilePath>> paths;
  int32_t type = FILE_FULL;
};

// The online update descriptor of the installed game version.
class PatchConfig : public Singleton<PatchConfig> {
 public:
  PatchConfig() = default;
  ~PatchConfig() override = default;

  // True when the whole document was read. On false, getLastError says why;
  // whatever was read before the failure stays in place until the next parse.
  bool parse(const std::string& text);

  std::vector<std::shared_ptr<PatchFile>> getFiles() const { return files_; }
  // Once installed, the files are forgotten until the next parse.
  void clearFiles() { files_.clear(); }
  std::string getLauncherVersion() const { return launcherVersion_; }
  std::string getLauncherUrl() const { return launcherUrl_; }
  std::string getGameVersion() const { return gameVersion_; }
  std::string getLastError() const { return lastError_; }

  // Versions are compared for equality only: any difference, older or
  // newer, is out of date.
  bool isLauncherUpToDate() const;
  // Against the version of the games registry (LocalGameConfig).
  bool isGameUpToDate() const;

 private:
  std::vector<std::shared_ptr<PatchFile>> files_;
  std::string launcherVersion_;
  std::string launcherUrl_;
  std::string gameVersion_;
  std::string lastError_;
};

}  // namespace Quillmoran
