#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Quillmoran::publish {

// What a site remembers between releases, in its file "quillmoran-site.xml":
// the base address of its files, the current game version and the file list
// of every version a release has seen, so that a full package can remove
// whatever any older install may still hold.
struct SiteState {
  std::string baseUrl;
  std::string currentVersion;
  std::map<std::string, std::vector<std::string>> versionFiles;  // version -> file names
};

inline constexpr const char* kSiteStateName = "quillmoran-site.xml";

// An empty state when the site has no such file yet; PublishError when it
// exists but cannot be read: a release never starts from a forgotten history.
SiteState loadSiteState(const std::filesystem::path& site);

std::string siteStateText(const SiteState& state);

}  // namespace Quillmoran::publish
