#pragma once

// Making minisign keys and signatures: what a publisher needs besides the
// verification the launcher uses. Files are written as the minisign tool
// writes them, so either tool reads what the other made.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "system/Minisign.h"

namespace Quillmoran::minisign {

struct SecretKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 64> key{};  // libsodium's layout: seed, then the public key
};

// Reads the text of a secret key file that is not protected by a password
// (minisign -G -W). A password-protected key is refused with a clear error,
// as is a key whose two halves do not belong together.
bool parseSecretKey(std::string_view text, SecretKey& key, std::string& error);
bool readSecretKeyFile(const std::filesystem::path& path, SecretKey& key, std::string& error);

PublicKey publicKeyOf(const SecretKey& key);

// The texts of the two key files.
std::string secretKeyFileText(const SecretKey& key);
std::string publicKeyFileText(const PublicKey& key);

// A new key pair with a random key id, written to `secretPath` (mode 0600)
// and `publicPath`. Existing files are replaced only when `overwrite` is set.
bool writeNewKeyPair(const std::filesystem::path& secretPath, const std::filesystem::path& publicPath,
                     bool overwrite, PublicKey& publicKey, std::string& error);

// The text of a prehashed signature (BLAKE2b-512 of the file, streamed) with
// the given trusted comment, which must fit on one line.
bool signFile(const SecretKey& key, const std::filesystem::path& file, std::string_view trustedComment,
              std::string& signatureText, std::string& error);

// Signs `file` and writes the signature beside it as FILE.minisig, atomically.
bool writeSignatureFile(const SecretKey& key, const std::filesystem::path& file,
                        std::string_view trustedComment, const std::filesystem::path& signaturePath,
                        std::string& error);

}  // namespace Quillmoran::minisign
