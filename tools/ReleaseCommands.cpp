/*
 * Parses the release subcommand's arguments into publish::ReleaseOptions and runs
 * publish::makeRelease with them, echoing each line it reports on standard output. parseRelease
 * answers any malformed command line with an empty optional, which releaseCommand turns into the
 * usage text and exit code 2. A PublishError thrown during the build becomes an "error:" line on
 * standard error and exit code 1.
 */
#include <cstdio>
#include <optional>

#include "ToolCommand.h"
#include "publish/PublishError.h"
#include "publish/ReleaseBuilder.h"

namespace Quillmoran::tool {

namespace {

constexpr const char* kReleaseUsage =
    "SITE --game DIR --version W --key KEYFILE [--from OLDDIR --from-version V]... [--base-url URL] "
    "[--launcher FILE --launcher-version X] [--max-package-mb N]";

int usage() {
  std::fprintf(stderr, "usage: quillmoran-tool release %s\n", kReleaseUsage);
  return 2;
}

// Each name starting with "--" takes the next argument as its value. The single argument without
// "--" is the site, and a second one fails. fromVersionGiven runs parallel to options.from, so
// each --from can be checked for its own --from-version.
std::optional<publish::ReleaseOptions> parseRelease(const Arguments& arguments) {
  publish::ReleaseOptions options;
  std::vector<bool> fromVersionGiven;
  bool siteGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name.rfind("--", 0) != 0) {
      if (siteGiven) return std::nullopt;
      options.site = name;
      siteGiven = true;
      continue;
    }
    // A name in last place, with no value after it, fails instead of reading past the list.
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& value = arguments[++i];
    if (name == "--game") {
      options.game = value;
    } else if (name == "--version") {
      options.version = value;
    } else if (name == "--from") {
      options.from.push_back({value, ""});
      fromVersionGiven.push_back(false);
    } else if (name == "--from-version") {
      // Pairs with the last --from, which must not have one yet.
      if (fromVersionGiven.empty() || fromVersionGiven.back()) return std::nullopt;
      options.from.back().version = value;
      fromVersionGiven.back() = true;
    } else if (name == "--base-url") {
      options.baseUrl = value;
    } else if (name == "--launcher") {
      options.launcher = value;
    } else if (name == "--launcher-version") {
      options.launcherVersion = value;
    } else if (name == "--key") {
      options.key = value;
    } else if (name == "--max-package-mb") {
      // Up to seven digits keeps the number well inside stoul's range and the shifted result
      // inside 64 bits, and zero is refused. For example, "50" gives 50 << 20 = 52428800 bytes.
      if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) == 0) {
        return std::nullopt;
      }
      options.maxPackageBytes = uint64_t(std::stoul(value)) << 20;
    } else {
      return std::nullopt;
    }
  }
  // A --from left without its --from-version makes the whole command line invalid.
  for (const bool given : fromVersionGiven) {
    if (!given) return std::nullopt;
  }
  // Every release signs its descriptors.
  if (!siteGiven || options.game.empty() || options.version.empty() || options.key.empty()) return std::nullopt;
  // A launcher comes with its version, or not at all.
  if (options.launcher.empty() != options.launcherVersion.empty()) return std::nullopt;
  return options;
}

int releaseCommand(const Arguments& arguments) {
  const std::optional<publish::ReleaseOptions> options = parseRelease(arguments);
  if (!options) return usage();
  try {
    publish::makeRelease(*options, [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  } catch (const publish::PublishError& error) {
    // Flushing first keeps the lines already printed ahead of the error when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<ToolCommand> releaseCommands() {
  return {{"release", kReleaseUsage,
           "build or update the update site SITE from the game folder of version W (and older versions "
           "for delta packages), descriptors signed with KEYFILE; one \"wrote PATH SIZE CRC\" line per "
           "file, then a summary",
           releaseCommand}};
}

}  // namespace Quillmoran::tool
