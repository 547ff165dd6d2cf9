#pragma once

// The XML files a release writes for the launcher: package manifests and
// update descriptors, in the forms the launcher's readers accept.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/PatchManifest.h"

namespace Quillmoran::publish {

// The text of a "manifest.xml": entries in the given order.
std::string manifestText(const std::vector<ManifestEntry>& entries);

// Where launchers of each platform fetch their update: "path" followed by
// the platform's own attribute.
struct LauncherAttributes {
  std::string version;
  std::string path;
  std::string win;
  std::string mac;
  std::string nux;
};

struct DescriptorFile {
  bool patch = false;  // a package of changes rather than a whole game
  std::string url;
  uint32_t crc = 0;
  std::string blake2b;  // the package's BLAKE2b-512 in lower-case hex; empty: none written
};

// The text of an update descriptor for installs of one version: the current
// launcher, the current game version and the packages to apply in order
// (none when that install is current).
std::string descriptorText(const LauncherAttributes& launcher, const std::string& gameVersion,
                           const std::vector<DescriptorFile>& files);

// The launcher attributes of an existing descriptor. Missing attributes read
// as empty; false with `error` when the file cannot be read as a descriptor.
bool readLauncherAttributes(const std::filesystem::path& descriptor, LauncherAttributes& launcher,
                            std::string& error);

// A checksum as the launcher's files write it: eight upper-case hex digits.
std::string crcText(uint32_t crc);

}  // namespace Quillmoran::publish
