/*
 * Runs the checks made on downloaded material before it is used: a descriptor's text, a new
 * launcher file and a game package's digest. Both signature checks start from builtInKey, which
 * parses the compiled-in key, and verify through minisign. Each then compares the signature's
 * trusted comment with what the caller expects. Every function returns false with a reason in
 * `failure`.
 */
#include "core/UpdateVerification.h"

#include <array>

#include "platform/ReadOnlyFile.h"
#include "system/Minisign.h"

namespace Quillmoran {

namespace {

constexpr std::string_view kVersionTag = "quillmoran-version:";
constexpr std::string_view kDescriptorTag = "quillmoran-descriptor:";

// The key is parsed anew on each call; the "built-in key: " prefix tells a broken build apart from
// a bad download.
bool builtInKey(minisign::PublicKey& key, std::string& failure) {
  if (minisign::parsePublicKey(QUILLMORAN_UPDATE_PUBLIC_KEY, key, failure)) return true;
  failure = "built-in key: " + failure;
  return false;
}

}  // namespace

std::optional<std::string> versionInTrustedComment(const std::string& comment) {
  size_t start = 0;
  while ((start = comment.find(kVersionTag, start)) != std::string::npos) {
    // Only a tag at the start of a word: "xquillmoran-version:" is not one.
    if (start == 0 || comment[start - 1] == ' ' || comment[start - 1] == '\t') {
      const size_t valueStart = start + kVersionTag.size();
      // For "quillmoran-version:2.0 beta" the value stops at the space and is "2.0"; a tag at the
      // very end yields an empty string rather than nullopt.
      const size_t valueEnd = comment.find_first_of(" \t", valueStart);
      return comment.substr(valueStart, valueEnd == std::string::npos ? std::string::npos
                                                                       : valueEnd - valueStart);
    }
    start += kVersionTag.size();
  }
  return std::nullopt;
}

bool verifyNewLauncher(const std::filesystem::path& launcher, const std::filesystem::path& signature,
                       const std::string& expectedVersion, std::string& failure) {
  minisign::PublicKey key;
  if (!builtInKey(key, failure)) return false;
  std::string signatureText;
  platform::ReadOnlyFile::Error error;
  if (!platform::ReadOnlyFile::readWholeFile(signature, minisign::kMaxSignatureFileSize,
                                             signatureText, &error)) {
    failure = "signature " + signature.string() + " unreadable";
    return false;
  }
  const minisign::Verification verification = minisign::verifyFile(key, launcher, signatureText);
  if (!verification.ok) {
    failure = verification.error;
    return false;
  }
  const auto version = versionInTrustedComment(verification.trustedComment);
  // A comment without a version tag passes; only a named version that differs is refused.
  if (version && *version != expectedVersion) {
    failure = "signed as version " + *version + ", the descriptor announces " + expectedVersion;
    return false;
  }
  return true;
}

bool verifyDescriptor(const std::string& text, const std::string& signatureText,
                      const std::string& descriptorName, std::string& failure) {
  minisign::PublicKey key;
  if (!builtInKey(key, failure)) return false;
  const minisign::Verification verification = minisign::verifyBuffer(key, text, signatureText);
  if (!verification.ok) {
    failure = "signature: " + verification.error;
    return false;
  }
  const std::string expected = std::string(kDescriptorTag) + descriptorName;
  // The match is exact: the comment must be the tag followed by the name and nothing else, so any
  // extra word or other name is refused.
  if (verification.trustedComment != expected) {
    failure = "signed as \"" + verification.trustedComment + "\", not \"" + expected + "\"";
    return false;
  }
  return true;
}

bool verifyPackageDigest(const std::filesystem::path& file, const std::string& expectedDigest,
                         std::string& failure) {
  // Refused before the file is opened, so a descriptor without a digest never lets a package
  // through.
  if (expectedDigest.empty()) {
    failure = "the descriptor gives no blake2b digest for " + file.filename().string();
    return false;
  }
  std::array<uint8_t, 64> digest{};
  if (!minisign::fileDigest(file, digest, failure)) return false;
  const std::string actual = minisign::hexText(digest.data(), digest.size());
  // A plain string comparison with the 128 hex characters of the 64-byte digest, so the expected
  // text must use the same letter case that hexText produces.
  if (actual != expectedDigest) {
    failure = file.filename().string() + " has the blake2b digest " + actual + ", the descriptor gives " +
              expectedDigest;
    return false;
  }
  return true;
}

}  // namespace Quillmoran
