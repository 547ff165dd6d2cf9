/*
 * Builds one 7z package from a staging folder that holds the manifest and one symbolic link per
 * packaged file. It then runs 7zz inside that folder on the staged top-level names. Staging
 * failures and a failed archiver run both become PublishError, and a failed run removes the
 * archive.
 */
#include "publish/PackageWriter.h"

#include <set>
#include <system_error>

#include "platform/Platform.h"
#include "platform/ProgramRunner.h"
#include "publish/PublishError.h"

namespace Quillmoran::publish {

namespace fs = std::filesystem;

void writePackage(const std::string& manifest, const PackageFiles& files, const fs::path& stageFolder,
                  const fs::path& archive) {
  std::error_code error;
  fs::create_directories(stageFolder, error);
  std::set<std::string> topLevel = {"manifest.xml"};
  try {
    platform::writeFileAtomically(stageFolder / "manifest.xml", manifest, 0644);
    for (const auto& [name, source] : files) {
      const fs::path link = stageFolder / name;
      fs::create_directories(link.parent_path());
      fs::create_symlink(fs::absolute(source), link);
      // Keeps the first component of each name, such as "files" for "files/a/b.pak", so 7zz is
      // given only a few names.
      topLevel.insert(name.substr(0, name.find('/')));
    }
  } catch (const fs::filesystem_error& failure) {
    throw PublishError("cannot prepare a package in " + stageFolder.string() + ": " + failure.code().message());
  }
  // An existing archive is removed first so that adding does not merge into it.
  fs::remove(archive, error);
  // Top-level names are ours ("manifest.xml", "files", "patches"), never a
  // game's, so none can be read as a switch or a wildcard.
  std::vector<std::string> argv = {"7zz", "a", "-t7z", "-m0=lzma2", "-mx5", "-mtm-", "-mtc-", "-mta-",
                                   "-bd", "-bso0", "-bsp0", "-y", fs::absolute(archive).string()};
  argv.insert(argv.end(), topLevel.begin(), topLevel.end());
  // The stage is the working folder so that the relative top-level names resolve there, which is
  // also why the archive path is made absolute.
  const platform::ProgramResult result = platform::runProgram(argv, stageFolder, {"LC_ALL=C.UTF-8"});
  if (!result.started) throw PublishError("cannot run 7zz (Debian package 7zip): " + result.failure);
  if (result.exitCode != 0) {
    fs::remove(archive, error);
    throw PublishError("7zz could not write " + archive.filename().string() + " (exit " +
                       std::to_string(result.exitCode) + "): " + result.errorOutput);
  }
}

}  // namespace Quillmoran::publish
