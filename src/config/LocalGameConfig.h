#pragma once

#include <filesystem>
#include <string>

#include "base/Singleton.h"

namespace Quillmoran {

// The games registry, "games.xml": which version of a game is installed in
// the folder. Read only; this program never writes it.
class LocalGameConfig : public Singleton<LocalGameConfig> {
 public:
  LocalGameConfig() = default;
  ~LocalGameConfig() override = default;

  // True when the game's version and path were both read. On false,
  // getLastError says why; fields read before the failure keep their new
  // value, and nothing is cleared beforehand.
  bool load(const std::filesystem::path& filePath, const std::string& gameId);

  std::string getVersion() const { return version_; }
  std::filesystem::path getPath() const { return path_; }
  std::string getLastError() const { return lastError_; }

 private:
  std::string version_;
  std::filesystem::path path_;
  std::string lastError_;
};

}  // namespace Quillmoran
