#include "publish/ReleaseBuilder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

#include "config/LocalGameConfig.h"
#include "config/PatchConfig.h"
#include "platform/FolderLock.h"
#include "platform/Platform.h"
#include "publish/DeltaEncoder.h"
#include "publish/GameTree.h"
#include "publish/PackagePlan.h"
#include "publish/PackageWriter.h"
#include "publish/PublishError.h"
#include "publish/SiteState.h"
#include "publish/SiteXml.h"
#include "system/Crc.h"
#include "system/MinisignSigner.h"

namespace Quillmoran::publish {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingName = ".quillmoran-staging";
constexpr const char* kPackagesFolder = "packages";
constexpr const char* kLauncherFolder = "launcher";
constexpr const char* kDescriptorSignatureTag = "quillmoran-descriptor:";

// 7z adds a little to data that does not compress, and the manifest and the
// catalogue come on top: the packed files stay this far below the limit.
uint64_t packageBudget(uint64_t maxPackageBytes) {
  const uint64_t margin = maxPackageBytes / 100 + 64 * 1024;
  return maxPackageBytes > 2 * margin ? maxPackageBytes - margin : maxPackageBytes / 2;
}

// Versions become file names and addresses, and the launcher puts the
// installed version into an address as it is: only characters that mean the
// same in both.
void checkVersionText(const std::string& version, const std::string& what) {
  static const std::regex kSafe("[A-Za-z0-9_+-][A-Za-z0-9._+-]{0,63}");
  if (!std::regex_match(version, kSafe)) {
    throw PublishError(what + " \"" + version +
                       "\" cannot name files and addresses: use letters, digits, \".\", \"_\", \"+\" and \"-\" "
                       "(at most 64, not starting with \".\")");
  }
}

std::string percentEncoded(const std::string& segment) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      text += c;
    } else {
      text += '%';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

std::string descriptorName(const std::string& version) {
  return std::string(kGameId) + "_" + version + ".xml";
}

// The version a game folder's registry names; refuses a folder without one.
std::string registryVersion(const fs::path& folder) {
  LocalGameConfig registry;
  if (!registry.load(folder / kRegistryName, kGameId)) {
    throw PublishError((folder / kRegistryName).string() + ": " + registry.getLastError());
  }
  return registry.getVersion();
}

fs::path canonicalFolder(const fs::path& folder) {
  std::error_code error;
  fs::path path = fs::canonical(folder, error);
  if (error || !fs::is_directory(path)) throw PublishError(folder.string() + " is not a folder");
  return path;
}

std::string filesystemText(const fs::filesystem_error& failure) {
  return failure.code().message() + ": " + failure.path1().string();
}

struct BuiltPackage {
  fs::path staged;
  std::string name;  // the file name in the site's packages folder
  uint64_t size = 0;
  uint32_t crc = 0;
  std::string digest;  // BLAKE2b-512, lower-case hex
};

struct DeltaSummary {
  std::string version;
  int added = 0, patched = 0, removed = 0, unchanged = 0;
  std::vector<BuiltPackage> packages;
};

class Release {
 public:
  Release(const ReleaseOptions& options, const ReleaseOutput& output) : options_(options), output_(output) {}
  ~Release() {
    std::error_code ignored;
    if (!staging_.empty()) fs::remove_all(staging_, ignored);
  }

  void run() {
    // Everything that can be refused is checked before the site is touched.
    checkOptions();
    const std::vector<GameFile> files = scanGameTree(options_.game);
    std::vector<std::vector<GameFile>> oldFiles;
    for (const DeltaSource& source : options_.from) oldFiles.push_back(scanGameTree(source.folder));

    fs::create_directories(options_.site);
    site_ = canonicalFolder(options_.site);
    lock_ = platform::FolderLock::tryLock(site_);
    if (!lock_) throw PublishError("another release is writing " + options_.site.string());
    staging_ = site_ / kStagingName;
    fs::remove_all(staging_);  // what a killed release left
    fs::create_directories(staging_);

    state_ = loadSiteState(site_);
    baseUrl_ = options_.baseUrl.empty() ? state_.baseUrl : options_.baseUrl;
    if (baseUrl_.empty()) throw PublishError("--base-url is needed for the first release of a site");
    if (baseUrl_.back() != '/') baseUrl_ += '/';

    LauncherAttributes launcher = launcherAttributes();
    const std::vector<BuiltPackage> full = buildFullPackage(files, oldFiles);
    std::vector<DeltaSummary> deltas = buildDeltaPackages(files, oldFiles);
    std::vector<std::pair<fs::path, std::string>> launcherFiles;  // staged, name in the site
    if (!options_.launcher.empty()) launcherFiles = stageLauncher(launcher);

    // Publication: packages and the launcher first, then the site's memory,
    // descriptors last. Until a descriptor is renamed, the old one points at
    // files that are all still there.
    for (const BuiltPackage& package : full) commit(package.staged, fs::path(kPackagesFolder) / package.name, package.crc);
    for (const DeltaSummary& delta : deltas) {
      for (const BuiltPackage& package : delta.packages) {
        commit(package.staged, fs::path(kPackagesFolder) / package.name, package.crc);
      }
    }
    for (const auto& [staged, name] : launcherFiles) commit(staged, name);

    state_.baseUrl = baseUrl_;
    state_.currentVersion = options_.version;
    state_.versionFiles[options_.version] = names(files);
    for (size_t i = 0; i < options_.from.size(); ++i) state_.versionFiles[options_.from[i].version] = names(oldFiles[i]);
    commit(stageText(kSiteStateName, siteStateText(state_)), kSiteStateName);

    const std::vector<std::string> descriptors = writeDescriptors(launcher, full, deltas);
    removeUnusedPackages(full, deltas);
    fs::remove_all(staging_);
    summarize(files, full, deltas, descriptors);
  }

 private:
  void checkOptions() {
    checkVersionText(options_.version, "version");
    std::set<std::string> seen = {options_.version};
    for (const DeltaSource& source : options_.from) {
      checkVersionText(source.version, "version");
      if (!seen.insert(source.version).second) {
        throw PublishError("--from-version " + source.version + " is the new version or given twice");
      }
    }
    if (options_.key.empty()) throw PublishError("--key is needed to sign the descriptors");
    std::string error;
    if (!minisign::readSecretKeyFile(options_.key, key_, error)) throw PublishError(error);
    if (!options_.launcher.empty()) {
      checkVersionText(options_.launcherVersion, "launcher version");
      std::error_code missing;
      if (!fs::is_regular_file(options_.launcher, missing)) {
        throw PublishError(options_.launcher.string() + " is not a file");
      }
    }
    if (options_.maxPackageBytes == 0) throw PublishError("the package size limit must be above 0");
    std::error_code ignored;
    if (options_.baseUrl.empty() && !fs::exists(options_.site / kSiteStateName, ignored)) {
      throw PublishError("--base-url is needed for the first release of a site");
    }
    static const std::regex kAddress("(https?|ftp)://[^\\s\"<>]+");
    if (!options_.baseUrl.empty() && !std::regex_match(options_.baseUrl, kAddress)) {
      throw PublishError("--base-url must be an http://, https:// or ftp:// address: " + options_.baseUrl);
    }

    // The site must not be inside a folder the release reads: it would pack
    // its own output.
    const fs::path site = fs::weakly_canonical(fs::absolute(options_.site));
    std::vector<std::pair<fs::path, std::string>> folders = {{options_.game, options_.version}};
    for (const DeltaSource& source : options_.from) folders.emplace_back(source.folder, source.version);
    for (const auto& [folder, version] : folders) {
      const fs::path game = canonicalFolder(folder);
      if (isInside(site, game)) {
        throw PublishError("the site " + options_.site.string() + " is inside the game folder " + folder.string());
      }
      const std::string found = registryVersion(folder);
      if (found != version) {
        throw PublishError((folder / kRegistryName).string() + " says version " + found + ", not " + version);
      }
    }
  }

  static std::vector<std::string> names(const std::vector<GameFile>& files) {
    std::vector<std::string> list;
    for (const GameFile& file : files) list.push_back(file.name);
    return list;
  }

  // From the new launcher when there is one, else from the site's current
  // descriptor, else the defaults of a site without launcher updates.
  LauncherAttributes launcherAttributes() {
    LauncherAttributes launcher;
    fs::path current;
    std::error_code ignored;
    for (const std::string& version : {state_.currentVersion, options_.version}) {
      if (!version.empty() && fs::exists(site_ / descriptorName(version), ignored)) {
        current = site_ / descriptorName(version);
        break;
      }
    }
    std::string error;
    if (!current.empty() && !readLauncherAttributes(current, launcher, error)) throw PublishError(error);
    if (current.empty()) {
      launcher.version = LAUNCHER_VERSION;
      launcher.path = baseUrl_;
    }
    return launcher;
  }

  fs::path stageText(const std::string& name, const std::string& text) {
    const fs::path path = staging_ / name;
    platform::writeFileAtomically(path, text, 0644);
    return path;
  }

  void commit(const fs::path& staged, const fs::path& name) { commit(staged, name, fileCrc(staged)); }

  void commit(const fs::path& staged, const fs::path& name, uint32_t crc) {
    const fs::path target = site_ / name;
    fs::create_directories(target.parent_path());
    platform::syncToDisk(staged);
    const uint64_t size = fs::file_size(staged);
    fs::rename(staged, target);
    // The new name, and any folder made for it, reach the disk before
    // anything that points at them is renamed into place.
    for (fs::path folder = target.parent_path(); isInside(folder, site_); folder = folder.parent_path()) {
      platform::syncToDisk(folder);
      if (folder == site_) break;
    }
    output_("wrote " + name.generic_string() + " " + std::to_string(size) + " " + crcText(crc));
  }

  std::vector<BuiltPackage> writePackages(const std::vector<PlannedEntry>& entries, const std::string& baseName) {
    const std::vector<std::vector<PlannedEntry>> parts = splitPackages(entries, packageBudget(options_.maxPackageBytes));
    std::vector<BuiltPackage> packages;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string name = baseName;
      if (parts.size() > 1) name += "_" + std::to_string(i + 1) + "of" + std::to_string(parts.size());
      std::vector<ManifestEntry> manifest;
      PackageFiles carried;
      for (const PlannedEntry& planned : parts[i]) {
        manifest.push_back(planned.entry);
        if (!planned.source.empty()) carried.emplace_back(planned.entry.nameFrom, planned.source);
      }
      BuiltPackage package;
      package.staged = staging_ / (name + ".7z");
      writePackage(manifestText(manifest), carried, staging_ / ("stage-" + name), package.staged);
      fs::remove_all(staging_ / ("stage-" + name));
      package.size = fs::file_size(package.staged);
      package.crc = fileCrc(package.staged);
      std::array<uint8_t, 64> digest{};
      std::string error;
      if (!minisign::fileDigest(package.staged, digest, error)) throw PublishError(error);
      package.digest = minisign::hexText(digest.data(), digest.size());
      // The checksum in the name: a package of other content never takes
      // the place of one that a published descriptor points at.
      package.name = name + "_" + crcText(package.crc) + ".7z";
      packages.push_back(package);
    }
    return packages;
  }

  std::vector<BuiltPackage> buildFullPackage(const std::vector<GameFile>& files,
                                             const std::vector<std::vector<GameFile>>& oldFiles) {
    std::set<std::string> known;
    for (const auto& [version, list] : state_.versionFiles) known.insert(list.begin(), list.end());
    for (const std::vector<GameFile>& list : oldFiles) {
      for (const GameFile& file : list) known.insert(file.name);
    }
    return writePackages(fullPackagePlan(files, known), std::string(kGameId) + "_" + options_.version + "_full");
  }

  struct PatchJob {
    const GameFile* oldFile;
    const GameFile* newFile;
    fs::path patch;
    uint64_t size = 0;
  };

  // xdelta3 works on one core: the patches are made side by side.
  static void makePatches(std::vector<PatchJob>& jobs) {
    std::atomic<size_t> next = 0;
    std::vector<std::exception_ptr> failures(jobs.size());
    auto work = [&] {
      for (size_t i = next++; i < jobs.size(); i = next++) {
        try {
          jobs[i].size = makeDeltaPatch(jobs[i].oldFile->path, jobs[i].newFile->path, jobs[i].patch);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    };
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < std::min(workers, jobs.size()); ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }

  std::vector<DeltaSummary> buildDeltaPackages(const std::vector<GameFile>& files,
                                               const std::vector<std::vector<GameFile>>& oldFiles) {
    std::vector<DeltaSummary> deltas(options_.from.size());
    std::vector<std::vector<PlannedEntry>> plans(options_.from.size());
    std::vector<PatchJob> jobs;
    std::vector<size_t> jobDelta;
    for (size_t d = 0; d < options_.from.size(); ++d) {
      deltas[d].version = options_.from[d].version;
      std::map<std::string, const GameFile*> old;
      for (const GameFile& file : oldFiles[d]) old[file.name] = &file;
      for (const GameFile& file : files) {
        const auto found = old.find(file.name);
        if (found == old.end() || file.name == kRegistryName || file.size == 0) {
          // The registry always travels whole: it is the entry that must
          // come last, in every package set.
          if (found == old.end() || !sameContent(*found->second, file)) {
            plans[d].push_back(addEntry(file));
            ++deltas[d].added;
          } else {
            ++deltas[d].unchanged;
          }
        } else if (sameContent(*found->second, file)) {
          ++deltas[d].unchanged;
        } else {
          jobs.push_back({found->second, &file,
                          staging_ / ("patches-" + std::to_string(d)) / packagedPatchName(file.name)});
          jobDelta.push_back(d);
        }
        if (found != old.end()) old.erase(found);
      }
      for (const auto& [name, file] : old) {
        plans[d].push_back(removeEntry(name));
        ++deltas[d].removed;
      }
    }
    makePatches(jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
      DeltaSummary& delta = deltas[jobDelta[i]];
      // A patch earns its place only when clearly smaller than the file:
      // otherwise the whole file is simpler to apply and as cheap to fetch.
      if (jobs[i].size <= jobs[i].newFile->size / 4 * 3) {
        plans[jobDelta[i]].push_back(patchEntry(*jobs[i].newFile, jobs[i].patch, jobs[i].size));
        ++delta.patched;
      } else {
        plans[jobDelta[i]].push_back(addEntry(*jobs[i].newFile));
        ++delta.added;
      }
    }
    for (size_t d = 0; d < deltas.size(); ++d) {
      orderEntries(plans[d]);
      deltas[d].packages =
          writePackages(plans[d], std::string(kGameId) + "_" + deltas[d].version + "_to_" + options_.version);
      fs::remove_all(staging_ / ("patches-" + std::to_string(d)));
    }
    return deltas;
  }

  // The launcher and its signature, staged under the folder they will have
  // in the site; the launcher attributes point at it.
  std::vector<std::pair<fs::path, std::string>> stageLauncher(LauncherAttributes& launcher) {
    const fs::path copy = staging_ / "launcher";
    fs::copy_file(options_.launcher, copy, fs::copy_options::overwrite_existing);
    const std::string fileName = fs::path(options_.launcher).filename().string();
    const std::string folder = std::string(kLauncherFolder) + "/" + options_.launcherVersion + "_" +
                               crcText(fileCrc(copy)) + "/";
    std::string error;
    const fs::path signature = staging_ / "launcher.minisig";
    if (!minisign::writeSignatureFile(key_, copy, "quillmoran-version:" + options_.launcherVersion, signature, error)) {
      throw PublishError(error);
    }
    launcher.version = options_.launcherVersion;
    launcher.path = baseUrl_;
    launcher.nux = folder + percentEncoded(fileName);
    return {{copy, folder + fileName}, {signature, folder + fileName + ".minisig"}};
  }

  std::string packageUrl(const BuiltPackage& package) const {
    return baseUrl_ + kPackagesFolder + "/" + package.name;
  }

  // Every version the site knows gets a descriptor: the new version says it
  // is current, each --from version points at its delta packages, every
  // other one at the full packages, so each install is one step from current.
  std::vector<std::string> writeDescriptors(const LauncherAttributes& launcher, const std::vector<BuiltPackage>& full,
                                            const std::vector<DeltaSummary>& deltas) {
    std::set<std::string> versions;
    for (const auto& [version, files] : state_.versionFiles) versions.insert(version);
    static const std::regex kDescriptorName(std::string(kGameId) + "_(.+)\\.xml");
    for (const fs::directory_entry& entry : fs::directory_iterator(site_)) {
      std::smatch match;
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && std::regex_match(name, match, kDescriptorName)) {
        try {
          checkVersionText(match[1], "version");
          versions.insert(match[1]);
        } catch (const PublishError&) {
          // Not a name this tool could have written: left alone.
        }
      }
    }
    std::vector<std::pair<std::string, std::string>> staged;  // version, staged text's path name
    std::vector<std::string> described;
    for (const std::string& version : versions) {
      std::vector<DescriptorFile> files;
      std::string kind = "full";
      if (version == options_.version) {
        kind = "current";
      } else {
        const auto delta = std::find_if(deltas.begin(), deltas.end(),
                                        [&](const DeltaSummary& summary) { return summary.version == version; });
        const bool fromDelta = delta != deltas.end();
        if (fromDelta) kind = "delta";
        for (const BuiltPackage& package : fromDelta ? delta->packages : full) {
          files.push_back({fromDelta, packageUrl(package), package.crc, package.digest});
        }
      }
      const std::string name = descriptorName(version);
      const fs::path text = stageText(name, descriptorText(launcher, options_.version, files));
      // The comment names the file, so that a launcher of one version
      // cannot be handed the signed descriptor of another.
      std::string error;
      if (!minisign::writeSignatureFile(key_, text, kDescriptorSignatureTag + name, staging_ / signatureName(name),
                                        error)) {
        throw PublishError(error);
      }
      described.push_back(version + " (" + kind + ")");
    }
    // The current version's descriptor last: a release cut short in this
    // loop leaves clients of that version where they were.
    for (const std::string& version : versions) {
      if (version != options_.version) commitDescriptor(descriptorName(version));
    }
    commitDescriptor(descriptorName(options_.version));
    return described;
  }

  static std::string signatureName(const std::string& descriptor) { return descriptor + ".minisig"; }

  // The signature before its descriptor, like everything a descriptor
  // depends on. A launcher that comes between the two renames gets a pair
  // that does not verify: it refuses it and asks again later.
  void commitDescriptor(const std::string& name) {
    commit(staging_ / signatureName(name), signatureName(name));
    commit(staging_ / name, name);
  }

  // Packages this tool wrote that no descriptor points at any more.
  void removeUnusedPackages(const std::vector<BuiltPackage>& full, const std::vector<DeltaSummary>& deltas) {
    std::set<std::string> used;
    for (const BuiltPackage& package : full) used.insert(package.name);
    for (const DeltaSummary& delta : deltas) {
      for (const BuiltPackage& package : delta.packages) used.insert(package.name);
    }
    static const std::regex kOurPackage(std::string(kGameId) + "_.+_[0-9A-F]{8}\\.7z");
    const fs::path folder = site_ / kPackagesFolder;
    std::vector<std::string> unused;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && std::regex_match(name, kOurPackage) && !used.contains(name)) {
        unused.push_back(name);
      }
    }
    std::sort(unused.begin(), unused.end());
    for (const std::string& name : unused) {
      fs::remove(folder / name);
      output_("removed " + std::string(kPackagesFolder) + "/" + name);
    }
  }

  static uint64_t totalSize(const std::vector<BuiltPackage>& packages) {
    uint64_t total = 0;
    for (const BuiltPackage& package : packages) total += package.size;
    return total;
  }

  void summarize(const std::vector<GameFile>& files, const std::vector<BuiltPackage>& full,
                 const std::vector<DeltaSummary>& deltas, const std::vector<std::string>& descriptors) {
    output_("summary: version " + options_.version + ", " + std::to_string(files.size()) + " files, full package in " +
            std::to_string(full.size()) + " part(s), " + std::to_string(totalSize(full)) + " bytes");
    for (const DeltaSummary& delta : deltas) {
      output_("summary: from " + delta.version + ": " + std::to_string(delta.added) + " added, " +
              std::to_string(delta.patched) + " patched, " + std::to_string(delta.removed) + " removed, " +
              std::to_string(delta.unchanged) + " unchanged, " + std::to_string(delta.packages.size()) +
              " part(s), " + std::to_string(totalSize(delta.packages)) + " bytes");
    }
    std::string list;
    for (const std::string& descriptor : descriptors) list += (list.empty() ? "" : ", ") + descriptor;
    output_("summary: descriptors: " + list);
  }

  const ReleaseOptions& options_;
  const ReleaseOutput& output_;
  fs::path site_;
  fs::path staging_;
  std::unique_ptr<platform::FolderLock> lock_;
  SiteState state_;
  std::string baseUrl_;
  minisign::SecretKey key_;
};

}  // namespace

void makeRelease(const ReleaseOptions& options, const ReleaseOutput& output) {
  try {
    Release(options, output).run();
  } catch (const fs::filesystem_error& failure) {
    throw PublishError(filesystemText(failure));
  }
}

}  // namespace Quillmoran::publish
