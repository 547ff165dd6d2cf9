#pragma once

// Signatures in the format of the minisign tool (Ed25519; the prehashed form
// over BLAKE2b-512 and the legacy form over the file itself). The launcher
// checks its own downloaded update with verifyFile before anything runs it.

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
// comment. The file is streamed: memory does not grow with its size.
Verification verifyFile(const PublicKey& key, const std::filesystem::path& file,
                        std::string_view signatureText);

}  // namespace Quillmoran::minisign
