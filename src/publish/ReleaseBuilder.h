#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Quillmoran::publish {

inline constexpr const char* kGameId = "harrowfell";

// An older version to publish a delta package from.
struct DeltaSource {
  std::filesystem::path folder;
  std::string version;
};

struct ReleaseOptions {
  std::filesystem::path site;
  std::filesystem::path game;  // the complete game of `version`
  std::string version;
  std::vector<DeltaSource> from;
  std::string baseUrl;  // empty: the one the site was last released with
  // A new launcher to publish; empty: the site's current launcher
  // attributes stay.
  std::filesystem::path launcher;
  std::string launcherVersion;
  // The secret key (minisign, no password) that signs every descriptor and
  // the launcher: required.
  std::filesystem::path key;
  uint64_t maxPackageBytes = uint64_t(256) << 20;
};

// Receives each line of the release's report: "wrote PATH SIZE CRC" for each
// file written (PATH relative to the site), "removed PATH" for each package
// no descriptor needs any more, then "summary: ..." lines.
using ReleaseOutput = std::function<void(const std::string& line)>;

// Builds the release into the site: the full package of the version, a delta
// package from each older version given, the launcher and its signature,
// then the update descriptor of every version the site knows, each with its
// signature beside it ("harrowfell_V.xml.minisig") and the BLAKE2b-512
// digest of every package it names. Everything is
// written under temporary names and renamed into place, descriptors last, so
// the site never shows a descriptor that points at a missing or half-written
// file, even when the release is killed. The same release made twice gives
// the same site. Throws PublishError; every descriptor of the site then
// still points at complete files.
void makeRelease(const ReleaseOptions& options, const ReleaseOutput& output);

}  // namespace Quillmoran::publish
