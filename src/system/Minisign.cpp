/*
 * Parses and checks minisign signatures. verifySigned splits the signature text into four lines
 * and decodes them into a Signature. It compares the key id and algorithm tag with the public key,
 * has a callback check the signed content, and then checks the global signature over the signature
 * bytes followed by the trusted comment. verifyFile and verifyBuffer differ only in that callback:
 * the file is read from disk (streamed through BLAKE2b, or read whole for the legacy form), while
 * the buffer is already in memory. The base64 and hex helpers serve both reading and writing of
 * key and signature lines.
 */
#include "system/Minisign.h"

#include <sodium.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ReadOnlyFile.h"

namespace Quillmoran::minisign {

namespace {

// Matched byte for byte, trailing space included; the comment text starts right after it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kSignatureSize = 64;
// The signature line decodes to a 2-byte algorithm tag, an 8-byte key id and the 64-byte
// signature: 74 bytes in all.
constexpr size_t kSignatureLineSize = 2 + 8 + kSignatureSize;
// The public key line decodes to "Ed", an 8-byte key id and the 32-byte Ed25519 key: 42 bytes.
constexpr size_t kPublicKeySize = 2 + 8 + 32;
// fileDigest reads this much per call, so its memory stays fixed whatever the file size.
constexpr size_t kReadBlock = 256 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Splits at line feeds, dropping a carriage return before each. A last line
// feed ends the last line rather than starting an empty one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Examples: "a\r\nb\n" gives "a", "b"; "a\n\nb" gives "a", "", "b"; an empty text gives no lines
  // at all.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct Signature {
  std::array<uint8_t, 2> algorithm{};
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, kSignatureSize> signature{};
  std::string trustedComment;
  std::array<uint8_t, kSignatureSize> globalSignature{};
};

bool parseSignature(std::string_view text, Signature& signature, std::string& error) {
  // Checked before splitting, so an oversized input costs no further work.
  if (text.size() > kMaxSignatureFileSize) {
    error = "malformed signature: the signature file is larger than a signature can be";
    return false;
  }
  const std::vector<std::string_view> lines = splitLines(text);
  // An extra blank line at the end ("...\n\n") counts as a fifth, empty line and is refused.
  if (lines.size() != 4) {
    error = "malformed signature: expected 4 lines, found " + std::to_string(lines.size());
    return false;
  }
  // The subtraction cannot wrap: startsWith has already shown the line is at least as long as the
  // prefix.
  if (!startsWith(lines[0], kUntrustedPrefix) ||
      lines[0].size() - kUntrustedPrefix.size() > kMaxUntrustedCommentSize) {
    error = "malformed signature: the first line is not an untrusted comment";
    return false;
  }
  // fromBase64 accepts only an exact 74-byte decoding, so the copies below stay inside this
  // buffer.
  uint8_t line[kSignatureLineSize];
  if (!fromBase64(lines[1], line, sizeof line)) {
    error = "malformed signature: the signature line is not base64 of 74 bytes";
    return false;
  }
  // Offsets follow the layout: tag at 0, key id at 2, signature at 10.
  std::memcpy(signature.algorithm.data(), line, 2);
  std::memcpy(signature.keyId.data(), line + 2, 8);
  std::memcpy(signature.signature.data(), line + 10, kSignatureSize);
  if (!startsWith(lines[2], kTrustedPrefix) ||
      lines[2].size() - kTrustedPrefix.size() > kMaxTrustedCommentSize) {
    error = "malformed signature: the third line is not a trusted comment";
    return false;
  }
  // Stored without its prefix; this is the text the global signature covers and the value returned
  // on success.
  signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!fromBase64(lines[3], signature.globalSignature.data(), kSignatureSize)) {
    error = "malformed signature: the global signature is not base64 of 64 bytes";
    return false;
  }
  return true;
}

bool signatureMatches(const std::array<uint8_t, kSignatureSize>& signature, const PublicKey& key,
                      std::string_view message) {
  // libsodium returns 0 only for a valid signature of exactly these bytes under this key.
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

// The prehashed form signs the 64-byte BLAKE2b-512 digest, not the content itself.
bool digestSigned(const Signature& signature, const PublicKey& key, const std::array<uint8_t, 64>& digest) {
  return signatureMatches(signature.signature, key,
                          std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool legacySignatureValid(const Signature& signature, const PublicKey& key,
                          const std::filesystem::path& file, std::string& error) {
  std::string content;
  platform::ReadOnlyFile::Error readError = platform::ReadOnlyFile::Error::None;
  // The size limit keeps the whole-file read bounded; TooLarge gets its own message pointing to
  // the prehashed form.
  if (!platform::ReadOnlyFile::readWholeFile(file, kMaxLegacyFileSize, content, &readError)) {
    error = readError == platform::ReadOnlyFile::Error::TooLarge
                ? "the file is too large for a legacy signature: sign it in the prehashed form"
                : "cannot read " + file.string();
    return false;
  }
  return signatureMatches(signature.signature, key, content);
}

// What verifyFile and verifyBuffer share: everything but reading the signed
// content, which `contentValid` checks (false with an error: it could not
// be read; false without one: it is not the signed content).
Verification verifySigned(
    const PublicKey& key, std::string_view signatureText,
    const std::function<bool(const Signature&, bool prehashed, std::string& error)>& contentValid) {
  Verification result;
  // sodium_init must have succeeded before any libsodium call; repeating it after a first success
  // is harmless.
  if (sodium_init() < 0) {
    result.error = "the cryptography library cannot start";
    return result;
  }
  Signature signature;
  if (!parseSignature(signatureText, signature, result.error)) return result;
  // Checked before any content is read, so a wrong key gives a specific message instead of a
  // failed signature.
  if (signature.keyId != key.keyId) {
    result.error = "the signature was made with another key (key id " + keyIdText(signature.keyId) +
                   ", the public key's is " + keyIdText(key.keyId) + ")";
    return result;
  }
  // "ED" marks the prehashed form and "Ed" the legacy one; any other tag is refused before the
  // content is touched.
  const bool prehashed = signature.algorithm[0] == 'E' && signature.algorithm[1] == 'D';
  const bool legacy = signature.algorithm[0] == 'E' && signature.algorithm[1] == 'd';
  if (!prehashed && !legacy) {
    result.error = "unsupported signature algorithm";
    return result;
  }
  if (!contentValid(signature, prehashed, result.error)) {
    // An empty error here means the content was read but did not match, so the generic mismatch
    // text is filled in.
    if (result.error.empty()) result.error = "signature verification failed: the file is not the one that was signed";
    return result;
  }
  // The global signature covers the 64 signature bytes followed by the comment text, which ties
  // the trusted comment to this particular signature.
  std::string signedComment(signature.signature.begin(), signature.signature.end());
  signedComment += signature.trustedComment;
  if (!signatureMatches(signature.globalSignature, key, signedComment)) {
    result.error = "the trusted comment does not match its signature";
    return result;
  }
  result.ok = true;
  // The trusted comment is handed out only after both signatures have checked.
  result.trustedComment = std::move(signature.trustedComment);
  return result;
}

}  // namespace

std::string keyIdText(const std::array<uint8_t, 8>& keyId) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are read from last to first: a key id stored as 01 02 03 04 05 06 07 08 prints as
  // "0807060504030201".
  for (size_t i = keyId.size(); i-- > 0;) {
    text += kDigits[keyId[i] >> 4];
    text += kDigits[keyId[i] & 0xF];
  }
  return text;
}

std::string toBase64(const uint8_t* data, size_t size) {
  // The encoded length includes a terminating NUL; strlen then trims the string to the characters
  // actually written.
  std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string hexText(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  // Each byte becomes its high digit, then its low one: {0x0a, 0xff} gives "0aff".
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

bool fromBase64(std::string_view text, uint8_t* data, size_t size) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // One byte of room beyond `size`, so that a longer value shows as such
  // instead of being cut to fit.
  std::vector<uint8_t> decoded(size + 1);
  // With no characters to ignore, decoding stops at the first non-base64 character and `end`
  // points at it.
  size_t length = 0;
  const char* end = nullptr;
  // Refused when libsodium fails, when characters remain after the decoded part, or when the byte
  // count differs. For example, a 42-byte key must be exactly 56 characters long once the blanks
  // are trimmed.
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return false;
  }
  std::memcpy(data, decoded.data(), size);
  return true;
}

bool fileDigest(const std::filesystem::path& file, std::array<uint8_t, 64>& digest, std::string& error) {
  if (sodium_init() < 0) {
    error = "the cryptography library cannot start";
    return false;
  }
  platform::ReadOnlyFile input;
  if (!input.open(file)) {
    error = "cannot read " + file.string() + ": " + input.errorText();
    return false;
  }
  crypto_generichash_state state;
  // BLAKE2b with no key and a 64-byte output, the same digest the one-shot call in verifyBuffer
  // produces for the same bytes.
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock]);
  uint64_t offset = 0;
  while (true) {
    // Only a read of zero bytes ends the loop; a short read just advances the offset by what was
    // read.
    const int64_t got = input.readAt(offset, block.get(), kReadBlock);
    if (got < 0) {
      error = "cannot read " + file.string() + ": " + input.errorText();
      return false;
    }
    if (got == 0) break;
    crypto_generichash_update(&state, block.get(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  return true;
}

bool parsePublicKey(std::string_view text, PublicKey& key, std::string& error) {
  std::vector<std::string_view> lines = splitLines(text);
  // A two-line ".pub" text loses its comment line; any other count is refused below.
  if (lines.size() == 2 && startsWith(lines[0], kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) {
    error = "malformed public key: expected the key line, alone or after an untrusted comment";
    return false;
  }
  uint8_t decoded[kPublicKeySize];
  if (!fromBase64(lines[0], decoded, sizeof decoded)) {
    error = "malformed public key: the key line is not base64 of 42 bytes";
    return false;
  }
  // Public keys carry only the "Ed" tag, even when the signatures made with them are tagged "ED".
  if (decoded[0] != 'E' || decoded[1] != 'd') {
    error = "malformed public key: not an Ed25519 key";
    return false;
  }
  // Key id at bytes 2 to 9, key at 10 to 41.
  std::memcpy(key.keyId.data(), decoded + 2, key.keyId.size());
  std::memcpy(key.key.data(), decoded + 10, key.key.size());
  return true;
}

Verification verifyFile(const PublicKey& key, const std::filesystem::path& file,
                        std::string_view signatureText) {
  return verifySigned(key, signatureText, [&](const Signature& signature, bool prehashed, std::string& error) {
    // A legacy signature reads the whole file, up to kMaxLegacyFileSize; the prehashed one streams
    // it through fileDigest, whose read errors reach verifySigned through `error`.
    if (!prehashed) return legacySignatureValid(signature, key, file, error);
    std::array<uint8_t, 64> digest{};
    if (!fileDigest(file, digest, error)) return false;
    return digestSigned(signature, key, digest);
  });
}

Verification verifyBuffer(const PublicKey& key, std::string_view content, std::string_view signatureText) {
  // Nothing here can fail to read, so the error is never set and any failure is reported as a
  // content mismatch.
  return verifySigned(key, signatureText, [&](const Signature& signature, bool prehashed, std::string&) {
    if (!prehashed) return signatureMatches(signature.signature, key, content);
    std::array<uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    return digestSigned(signature, key, digest);
  });
}

}  // namespace Quillmoran::minisign
