#pragma once

// Signatures in the format of the minisign tool (Ed25519; the prehashed form
// over BLAKE2b-512 and the legacy form over the file itself). The launcher
// checks its own downloaded update with verifyFile before anything runs it,
// and each update descriptor with verifyBuffer before reading it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillmoran::minisign {

struct PublicKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> key{};
};

// Reads a public key: the base64 key line alone, or the whole text of a
// ".pub" file (an "untrusted comment:" line, then the key line).
bool parsePublicKey(std::string_view text, PublicKey& key, std::string& error);

struct Verification {
  bool ok = false;
  std::string trustedComment;  // the text after "trusted comment: ", when ok
  std::string error;           // why not, when !ok
};

// Checks `file` against the text of its ".minisig" file: the key id, the
// signature of the file's content and the global signature over the trusted
// comment. A prehashed signature streams the file: memory does not grow with
// its size. A legacy signature needs the whole file in memory, so files above
// kMaxLegacyFileSize are refused in that form.
Verification verifyFile(const PublicKey& key, const std::filesystem::path& file,
                        std::string_view signatureText);

// The same check of `content` held in memory (a downloaded descriptor).
Verification verifyBuffer(const PublicKey& key, std::string_view content, std::string_view signatureText);

// What the minisign tool itself reads back: longer comments or signature
// files are refused, and we never write them.
inline constexpr size_t kMaxTrustedCommentSize = 4077;
inline constexpr size_t kMaxUntrustedCommentSize = 1003;
inline constexpr size_t kMaxSignatureFileSize = 8192;
inline constexpr uint64_t kMaxLegacyFileSize = uint64_t(256) << 20;

// The key id as the tools print it: 16 upper-case hexadecimal digits, the
// stored bytes read from last to first.
std::string keyIdText(const std::array<uint8_t, 8>& keyId);

// Base64 (standard alphabet, padded) as the key and signature lines use it.
std::string toBase64(const uint8_t* data, size_t size);
// Lower-case hexadecimal, two digits a byte, as b2sum prints a digest.
std::string hexText(const uint8_t* data, size_t size);
// Decodes `text` (surrounding blanks allowed) into exactly `size` bytes.
bool fromBase64(std::string_view text, uint8_t* data, size_t size);

// The BLAKE2b-512 digest of a file's content, read in blocks; false with
// `error` set when it cannot be read.
bool fileDigest(const std::filesystem::path& file, std::array<uint8_t, 64>& digest, std::string& error);

}  // namespace Quillmoran::minisign
