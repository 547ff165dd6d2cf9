/*
 * Checks a downloaded launcher against the public key built into this program and reads an
 * optional version tag from the signature's trusted comment. verifyNewLauncher first parses the
 * key, then reads the signature file up to the minisign size limit, then verifies the launcher's
 * content with it. If that comment names a version, it must equal the expected one. Each failed
 * step returns false and leaves its reason in `failure`.
 */
#include "core/LauncherVerification.h"

#include "platform/ReadOnlyFile.h"
#include "system/Minisign.h"

namespace Quillmoran {

namespace {
constexpr std::string_view kVersionTag = "quillmoran-version:";
}  // namespace

std::optional<std::string> versionInTrustedComment(const std::string& comment) {
  size_t start = 0;
  while ((start = comment.find(kVersionTag, start)) != std::string::npos) {
    // Only a tag at the start of a word: "xquillmoran-version:" is not one.
    if (start == 0 || comment[start - 1] == ' ' || comment[start - 1] == '\t') {
      const size_t valueStart = start + kVersionTag.size();
      // For "build quillmoran-version:1.4 stable" the value runs from after the tag to the next
      // space or tab, giving "1.4"; a tag at the very end gives an empty string, not nullopt.
      const size_t valueEnd = comment.find_first_of(" \t", valueStart);
      return comment.substr(valueStart, valueEnd == std::string::npos ? std::string::npos
                                                                       : valueEnd - valueStart);
    }
    // Skips past this occurrence so the search cannot find the same embedded tag again.
    start += kVersionTag.size();
  }
  return std::nullopt;
}

bool verifyNewLauncher(const std::filesystem::path& launcher, const std::filesystem::path& signature,
                       const std::string& expectedVersion, std::string& failure) {
  minisign::PublicKey key;
  if (!minisign::parsePublicKey(QUILLMORAN_UPDATE_PUBLIC_KEY, key, failure)) {
    failure = "built-in key: " + failure;
    return false;
  }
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
  // A trusted comment that names no version is accepted; only a named, different version is
  // refused.
  if (version && *version != expectedVersion) {
    failure = "signed as version " + *version + ", the descriptor announces " + expectedVersion;
    return false;
  }
  return true;
}

}  // namespace Quillmoran
