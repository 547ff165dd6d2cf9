#include "publish/DeltaEncoder.h"

#include <system_error>

#include "platform/ProgramRunner.h"
#include "publish/PublishError.h"

namespace Quillmoran::publish {

namespace fs = std::filesystem;

uint64_t makeDeltaPatch(const fs::path& oldFile, const fs::path& newFile, const fs::path& patch) {
  std::error_code error;
  fs::create_directories(patch.parent_path(), error);
  fs::remove(patch, error);
  // -D: a game file that happens to be gzip or xz data is diffed as it is;
  // otherwise xdelta3 would diff the unpacked data and the patch would need
  // the compressor to be applied. Absolute paths: no name can pass for a switch.
  const platform::ProgramResult result = platform::runProgram(
      {"xdelta3", "-e", "-D", "-s", fs::absolute(oldFile).string(), fs::absolute(newFile).string(),
       fs::absolute(patch).string()});
  if (!result.started) throw PublishError("cannot run xdelta3 (Debian package xdelta3): " + result.failure);
  const uint64_t size = fs::file_size(patch, error);
  if (result.exitCode != 0 || error) {
    throw PublishError("xdelta3 could not make a patch for " + newFile.string() + " (exit " +
                       std::to_string(result.exitCode) + "): " + result.errorOutput);
  }
  return size;
}

}  // namespace Quillmoran::publish
