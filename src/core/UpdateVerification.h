#pragma once

// What the launcher checks before it trusts anything it downloaded: the
// descriptor's signature, each game package's digest, a new launcher's
// signature. The key is the one built into this launcher.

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

// Whether the text of a downloaded descriptor may be read: its signature
// must come from the built-in key, cover the text, and its trusted comment
// must be exactly "quillmoran-descriptor:" + `descriptorName`, so that a
// signed descriptor of another version cannot stand in for this one. On
// false, `failure` says why.
bool verifyDescriptor(const std::string& text, const std::string& signatureText,
                      const std::string& descriptorName, std::string& failure);

// Whether the downloaded package `file` has the BLAKE2b-512 digest the
// signed descriptor gives (`expectedDigest`, lower-case hex). A descriptor
// without one is refused: the CRC alone proves nothing about who made the
// package. Reads the file in blocks. On false, `failure` says why.
bool verifyPackageDigest(const std::filesystem::path& file, const std::string& expectedDigest,
                         std::string& failure);

}  // namespace Quillmoran
