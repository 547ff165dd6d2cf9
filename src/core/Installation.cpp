// Installing the downloaded packages into the game folder. Every game file is
// written beside its target under a fixed temporary name and renamed over
// it, so a run killed at any moment leaves each file old or new; and an entry
// whose target already holds its result is done without work, so the next
// run finishes what an interrupted one began.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/Log.h"
#include "config/LocalGameConfig.h"
#include "config/PatchConfig.h"
#include "config/PatchManifest.h"
#include "core/Core.h"
#include "core/UICore.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "system/ArchiveManager.h"
#include "system/Crc.h"
#include "system/DeltaPatch.h"

namespace Quillmoran {

namespace fs = std::filesystem;

namespace {

// Thrown for a step that cannot be carried out; reported as 3.5.0.
struct InstallationFailure {
  std::string reason;
};

[[noreturn]] void fail(const std::string& reason) { throw InstallationFailure{reason}; }

// A manifest's names come from the network: only a plain relative path that
// stays below its folder is accepted.
fs::path safeRelativePath(const std::string& name) {
  const fs::path path(name);
  bool hasElement = false;
  for (const fs::path& element : path) {
    if (element == "..") fail("name leaving its folder: " + name);
    if (element != "." && !element.empty()) hasElement = true;
  }
  if (path.is_absolute() || !hasElement) fail("name that is no relative file path: " + name);
  return path;
}

// The folder a package is unpacked into: the downloaded file's name without
// its last extension. A name without one (or only one) gets a suffix, so the
// folder never takes the downloaded file's own path.
fs::path packageFolderFor(const fs::path& downloaded) {
  const std::string name = downloaded.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return downloaded.parent_path() / (name + ".d");
  return downloaded.parent_path() / name.substr(0, dot);
}

fs::path temporaryBeside(const fs::path& target) {
  // Built piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
  std::string name(1, '.');
  name += target.filename().string();
  name += ".quillmoran-new";
  return target.parent_path() / name;
}

mode_t modeOf(const fs::path& path, mode_t fallback) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : fallback;
}

void removeIfPresent(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw fs::filesystem_error("cannot remove", path, std::error_code(errno, std::generic_category()));
  }
}

// Whether `path` is a file whose checksum is `crc`; cheap when the size
// already tells them apart.
bool holdsResult(const fs::path& path, uint32_t crc, std::optional<uintmax_t> expectedSize = {}) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  if (expectedSize && fs::file_size(path, error) != *expectedSize) return false;
  uint32_t actual = 0;
  return readFileCrc(path, actual) && actual == crc;
}

// Puts the file `source` at `target` in one rename, keeping its mode. The
// source, an unpacked file, is linked rather than copied when it can be.
// Renames the finished temporary file over the target; when that fails
// (a folder in the target's place, a full disk), nothing of it stays behind.
void moveIntoPlace(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  // An empty folder of that name is what is left of a folder the update
  // turned into a file.
  if (fs::is_directory(fs::symlink_status(target, error)) && fs::is_empty(target, error)) {
    fs::remove(target, error);
  }
  fs::rename(temporary, target, error);
  if (!error) return;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  throw fs::filesystem_error("cannot replace", temporary, target, error);
}

void placeFile(const fs::path& source, const fs::path& target) {
  const fs::path temporary = temporaryBeside(target);
  removeIfPresent(temporary);
  if (::link(source.c_str(), temporary.c_str()) != 0) {
    fs::copy_file(source, temporary);
    fs::permissions(temporary, static_cast<fs::perms>(modeOf(source, 0644)));
  }
  moveIntoPlace(temporary, target);
}

void logCheck(bool ok) {
  if (ok) {
    LOG(Info, "check CRC OK");
  } else {
    LOG(Error, "check CRC probleme");
  }
}

void applyAdd(const ManifestEntry& entry, const fs::path& packageFolder) {
  const fs::path source = packageFolder / safeRelativePath(entry.nameFrom);
  const fs::path target = safeRelativePath(entry.nameTo);
  std::error_code error;
  const uintmax_t size = fs::file_size(source, error);
  if (error) fail("source missing from the package: " + entry.nameFrom);
  if (holdsResult(target, entry.crc, size)) {
    logCheck(true);
    return;
  }
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  placeFile(source, target);
  // A wrong checksum after an add is only reported: the file came whole from
  // a package whose own checksum was checked.
  logCheck(checkFileCrc(target, entry.crc));
}

void applyPatch(const ManifestEntry& entry, const fs::path& packageFolder) {
  const fs::path target = safeRelativePath(entry.nameTo);
  const fs::path patch = packageFolder / safeRelativePath(entry.nameFrom);
  if (holdsResult(target, entry.crc)) {
    logCheck(true);
    return;
  }
  const fs::path temporary = temporaryBeside(target);
  removeIfPresent(temporary);
  // The decoder's result needs no look: the checksum judges the output.
  applyDeltaPatch(target, patch, temporary);
  const bool ok = checkFileCrc(temporary, entry.crc);
  logCheck(ok);
  if (!ok) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    fail("rebuilt " + entry.nameTo + " does not have its checksum");
  }
  // Executables stay executable.
  fs::permissions(temporary, static_cast<fs::perms>(modeOf(target, 0644)));
  moveIntoPlace(temporary, target);
}

// A name removed as a file may be a folder in this install (a version where
// it became one): the file is gone already, and the folder's content is
// not this entry's to delete; an empty one goes.
void applyRemove(const ManifestEntry& entry) {
  const fs::path target = safeRelativePath(entry.nameTo);
  std::error_code error;
  const fs::file_type type = fs::symlink_status(target, error).type();
  if (type == fs::file_type::not_found) return;
  if (type == fs::file_type::directory && !fs::is_empty(target)) {
    LOG(Info, "%s est un dossier : rien a supprimer", entry.nameTo.c_str());
    return;
  }
  fs::remove(target);
}

void applyManifest(const fs::path& manifestPath, const fs::path& packageFolder) {
  // Reading checks the whole manifest before anything is changed; its
  // ErrorContainer goes to the caller.
  const PatchManifest manifest(manifestPath);
  // The registry names the installed version: it changes last, whatever
  // order the manifest's maker chose, so a run killed half-way is still seen
  // as the old version and installs the package again.
  // A copy that outlives the loop: registryEntries points into it.
  const std::deque<ManifestEntry> entries = manifest.getEntries();
  std::vector<const ManifestEntry*> registryEntries;
  const auto apply = [&packageFolder](const ManifestEntry& entry) {
    if (entry.action == "add") {
      applyAdd(entry, packageFolder);
    } else if (entry.action == "patch") {
      applyPatch(entry, packageFolder);
    } else if (entry.action == "remove") {
      applyRemove(entry);
    }
  };
  for (const ManifestEntry& entry : entries) {
    if (safeRelativePath(entry.nameTo).lexically_normal() == Core::kRegistryFile) {
      registryEntries.push_back(&entry);
    } else {
      apply(entry);
    }
  }
  for (const ManifestEntry* entry : registryEntries) apply(*entry);
}

// Extracts with one second attempt; the first failure leaves no trace.
void extractPackage(const fs::path& downloaded, const fs::path& packageFolder) {
  platform::pauseBeforeExtraction();
  try {
    ArchiveManager::extract(downloaded.string(), packageFolder.string());
    return;
  } catch (...) {
  }
  platform::pauseBeforeExtraction();
  try {
    ArchiveManager::extract(downloaded.string(), packageFolder.string());
  } catch (const ErrorContainer&) {
    LOG(Error, "Erreur de décompression %s", downloaded.c_str());
    throw;
  } catch (const std::exception& error) {
    LOG(Error, "Erreur de décompression %s", downloaded.c_str());
    fail(error.what());
  }
}

// Installs one downloaded package; throws ErrorContainer (its own codes) or
// InstallationFailure (3.5.0), or a file-system error (3.5.0).
void installPackage(const fs::path& downloaded, uint32_t expectedCrc) {
  if (expectedCrc != 0 && !checkFileCrc(downloaded, expectedCrc)) {
    fail("downloaded " + downloaded.string() + " does not have its checksum");
  }
  const fs::path packageFolder = packageFolderFor(downloaded);
  // What an interrupted run left there is no part of this package.
  fs::remove_all(packageFolder);
  fs::create_directories(packageFolder);

  {
    // The decoders print a line per file and per block read: not for the
    // player's terminal.
    platform::QuietStandardStreams quiet;
    extractPackage(downloaded, packageFolder);
    const fs::path manifestPath = packageFolder / "manifest.xml";
    if (fs::exists(manifestPath)) {
      try {
        applyManifest(manifestPath, packageFolder);
      } catch (const ErrorContainer& error) {
        if (error.category == 5) LOG(Error, "Erreur de lecture du manifest %s", downloaded.c_str());
        throw;
      }
    } else if (!Core::copyDirectory(packageFolder, ".")) {
      fail("package " + downloaded.string() + " changed while it was copied");
    }
  }

  std::error_code error;
  fs::remove_all(packageFolder, error);
  if (error) LOG(Error, "Suppression des fichiers echouee : %s", error.message().c_str());
}

}  // namespace

bool Core::copyDirectory(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (!fs::exists(from, error)) return false;
  if (!fs::is_directory(to, error)) fs::create_directories(to);
  // The registry last, as in a manifest.
  std::optional<fs::path> registry;
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    const fs::file_type type = entry.symlink_status(error).type();
    if (type == fs::file_type::not_found) return false;
    if (type == fs::file_type::directory) {
      if (!copyDirectory(entry.path(), target)) return false;
    } else if (type == fs::file_type::regular && entry.path().filename() == kRegistryFile) {
      registry = entry.path();
    } else if (type == fs::file_type::regular) {
      placeFile(entry.path(), target);
    } else {
      throw fs::filesystem_error("package entry that is no file or folder", entry.path(),
                                 std::make_error_code(std::errc::invalid_argument));
    }
  }
  if (registry) placeFile(*registry, to / kRegistryFile);
  return true;
}

void Core::onGameFileInstalled() {
  const auto files = PatchConfig::getInstance()->getFiles();
  const std::string versionBefore = LocalGameConfig::getInstance()->getVersion();
  for (const auto& file : files) {
    const PatchFilePath& source = *file->paths.front();
    LOG(Info, "onGameFileInstalled - On installe le fichier %s",
        maskUrlCredentials(source.path).c_str());
    fs::path downloaded;
    std::error_code error;
    if (!downloadedFileFor(source.path, downloaded) || !fs::is_regular_file(downloaded, error)) {
      LOG(Error, "Fichier %s inexistant : impossible de l'installer", downloaded.c_str());
      continue;
    }
    const std::string name = downloaded.filename().string();
    postToUI(makeEvent<EventText>(EVENT_STATUS_INSTALLING, name));
    try {
      installPackage(downloaded, parseHexCrc(source.crc));
    } catch (const ErrorContainer& failure) {
      postFailure(failure, EVENT_INSTALL_FAILED);
      return;
    } catch (const InstallationFailure& failure) {
      LOG(Error, "Installation de %s impossible : %s", name.c_str(), failure.reason.c_str());
      postFailure(ErrorContainer(3, 5, 0), EVENT_INSTALL_FAILED);
      return;
    } catch (const std::exception& failure) {
      LOG(Error, "Installation de %s impossible : %s", name.c_str(), failure.what());
      postFailure(ErrorContainer(3, 5, 0), EVENT_INSTALL_FAILED);
      return;
    }
  }
  updateApplied_ = true;
  state_ = 20;
  PatchConfig::getInstance()->clearFiles();
  versionBeforeInstallation_ = versionBefore;
  advance();
}

}  // namespace Quillmoran
