#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Quillmoran {

// Whether a downloaded launcher may be run: its minisign signature must come
// from the key built into this launcher, cover the file's content and carry
// an intact trusted comment; when that comment names a version
// ("quillmoran-version:X"), X must be `expectedVersion`, so an old signed
// launcher cannot be passed off as the new one. On false, `failure` says why.
bool verifyNewLauncher(const std::filesystem::path& launcher, const std::filesystem::path& signature,
                       const std::string& expectedVersion, std::string& failure);

// The version a trusted comment names, if it names one.
std::optional<std::string> versionInTrustedComment(const std::string& comment);

}  // namespace Quillmoran
