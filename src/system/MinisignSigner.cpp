/*
 * Reads, writes and uses minisign secret keys stored without a password. parseSecretKey decodes
 * the 158-byte key line, refuses protected or unknown forms, and checks both the stored checksum
 * and the public half rebuilt from the seed; readSecretKeyFile wraps it in a size-limited file
 * read. writeNewKeyPair draws a random key id and Ed25519 pair and writes both files atomically.
 * signFile builds the prehashed signature text that writeSignatureFile stores. Copies of secret
 * bytes are wiped with sodium_memzero once used.
 */
#include "system/MinisignSigner.h"

#include <sodium.h>

#include <cstring>
#include <system_error>

#include "platform/Platform.h"
#include "platform/ReadOnlyFile.h"

namespace Quillmoran::minisign {

namespace {

namespace fs = std::filesystem;

// "Ed" ‖ KDF id ‖ checksum id "B2" ‖ salt (32) ‖ opslimit (8) ‖ memlimit (8)
// ‖ key id (8) ‖ secret key (64) ‖ checksum (32).
constexpr size_t kSecretKeyFileBytes = 158;
// 6 header bytes, then 32 of salt and 8 and 8 of limits, give 54; the 8-byte key id ends at 62,
// the 64-byte secret at 126, and the 32-byte checksum at 158.
constexpr size_t kKeyIdOffset = 54;
constexpr size_t kSecretOffset = 62;
constexpr size_t kChecksumOffset = 126;
// A key file is a short text, so anything above this is refused before parsing.
constexpr uint64_t kMaxKeyFileSize = 4096;

bool cryptoReady(std::string& error) {
  if (sodium_init() < 0) {
    error = "the cryptography library cannot start";
    return false;
  }
  return true;
}

// Tells a key with no checksum from one whose checksum must be compared.
bool allZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// BLAKE2b-256 over "Ed" ‖ key id ‖ secret key, as minisign checks a key.
std::array<uint8_t, 32> keyChecksum(const SecretKey& key) {
  std::array<uint8_t, 32> checksum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  // The two tag bytes are hashed without a terminator, before the key id and the secret.
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, key.keyId.data(), key.keyId.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  return checksum;
}

}  // namespace

bool parseSecretKey(std::string_view text, SecretKey& key, std::string& error) {
  if (!cryptoReady(error)) return false;
  // The first line is a comment; the key is the second.
  const size_t firstEnd = text.find('\n');
  // The first line must end with a line feed and start with the 19-character prefix.
  if (firstEnd == std::string_view::npos || text.substr(0, 19) != "untrusted comment: ") {
    error = "malformed secret key: expected an untrusted comment line, then the key line";
    return false;
  }
  std::string_view line = text.substr(firstEnd + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::array<uint8_t, kSecretKeyFileBytes> bytes{};
  if (line.find('\n') != std::string_view::npos || !fromBase64(line, bytes.data(), bytes.size())) {
    error = "malformed secret key: the key line is not base64 of 158 bytes";
    return false;
  }
  // Bytes 0 to 1 are the signature algorithm, 2 to 3 the key protection, 4 to 5 the checksum
  // algorithm.
  if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2') {
    error = "malformed secret key: not an Ed25519 key with a BLAKE2b checksum";
    return false;
  }
  // The "Sc" protection gets its own message; only a zero protection id, the unprotected form,
  // gets past the next check.
  if (bytes[2] == 'S' && bytes[3] == 'c') {
    error = "the secret key is protected by a password; use a key made with keygen (or minisign -G -W)";
    return false;
  }
  if (bytes[2] != 0 || bytes[3] != 0) {
    error = "malformed secret key: unknown key protection";
    return false;
  }
  SecretKey read;
  std::memcpy(read.keyId.data(), bytes.data() + kKeyIdOffset, read.keyId.size());
  std::memcpy(read.key.data(), bytes.data() + kSecretOffset, read.key.size());
  // Keys written without a password may carry no checksum; the public half
  // rebuilt from the seed catches a damaged key all the same.
  const uint8_t* checksum = bytes.data() + kChecksumOffset;
  // An all-zero checksum is taken as absent; any other value must equal the BLAKE2b-256 of the key
  // read.
  const bool checksumMatches = allZero(checksum, 32) || std::memcmp(checksum, keyChecksum(read).data(), 32) == 0;
  std::array<uint8_t, 32> publicHalf{};
  std::array<uint8_t, 64> rebuilt{};
  // The first 32 bytes of the secret are the seed; libsodium stores seed followed by public key,
  // so the rebuilt pair equals the stored one only if its second half is intact.
  crypto_sign_seed_keypair(publicHalf.data(), rebuilt.data(), read.key.data());
  const bool halvesMatch = sodium_memcmp(rebuilt.data(), read.key.data(), rebuilt.size()) == 0;
  sodium_memzero(rebuilt.data(), rebuilt.size());
  sodium_memzero(bytes.data(), bytes.size());
  // On failure the local copy is wiped and `key` is left untouched.
  if (!checksumMatches || !halvesMatch) {
    sodium_memzero(read.key.data(), read.key.size());
    error = "the secret key is damaged (its checksum or its public half does not match)";
    return false;
  }
  // `key` receives the secret only once both checks have passed.
  key = read;
  sodium_memzero(read.key.data(), read.key.size());
  return true;
}

bool readSecretKeyFile(const fs::path& path, SecretKey& key, std::string& error) {
  std::string text;
  platform::ReadOnlyFile::Error readError = platform::ReadOnlyFile::Error::None;
  if (!platform::ReadOnlyFile::readWholeFile(path, kMaxKeyFileSize, text, &readError)) {
    error = "cannot read the secret key " + path.string() +
            (readError == platform::ReadOnlyFile::Error::TooLarge ? ": too large for a key" : "");
    return false;
  }
  const bool ok = parseSecretKey(text, key, error);
  // The file text holds the key in base64, so it is wiped whatever the parse result.
  sodium_memzero(text.data(), text.size());
  return ok;
}

PublicKey publicKeyOf(const SecretKey& key) {
  PublicKey publicKey;
  publicKey.keyId = key.keyId;
  // The second 32 bytes of a libsodium Ed25519 secret key are its public key.
  std::memcpy(publicKey.key.data(), key.key.data() + 32, publicKey.key.size());
  return publicKey;
}

std::string secretKeyFileText(const SecretKey& key) {
  // No password, so no key derivation: salt, limits and checksum stay zero,
  // exactly as minisign -G -W leaves them.
  std::array<uint8_t, kSecretKeyFileBytes> bytes{};
  // Only the tags are set; a zero protection id (bytes 2 and 3) marks the key as unprotected for
  // parseSecretKey.
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[4] = 'B';
  bytes[5] = '2';
  std::memcpy(bytes.data() + kKeyIdOffset, key.keyId.data(), key.keyId.size());
  std::memcpy(bytes.data() + kSecretOffset, key.key.data(), key.key.size());
  // Two lines, comment then key, each ending in a line feed, the shape parseSecretKey expects.
  std::string text = "untrusted comment: quillmoran-tool secret key, not protected by a password\n" +
                     toBase64(bytes.data(), bytes.size()) + "\n";
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::string publicKeyFileText(const PublicKey& key) {
  // The same 42-byte layout parsePublicKey decodes: "Ed", key id at 2, key at 10.
  std::array<uint8_t, 42> bytes{};
  bytes[0] = 'E';
  bytes[1] = 'd';
  std::memcpy(bytes.data() + 2, key.keyId.data(), key.keyId.size());
  std::memcpy(bytes.data() + 10, key.key.data(), key.key.size());
  return "untrusted comment: minisign public key " + keyIdText(key.keyId) + "\n" +
         toBase64(bytes.data(), bytes.size()) + "\n";
}

bool writeNewKeyPair(const fs::path& secretPath, const fs::path& publicPath, bool overwrite,
                     PublicKey& publicKey, std::string& error) {
  if (!cryptoReady(error)) return false;
  std::error_code ignored;
  // Comparing canonical forms catches two spellings of one file, such as "keys/a" and
  // "keys/../keys/a".
  if (fs::weakly_canonical(secretPath, ignored) == fs::weakly_canonical(publicPath, ignored)) {
    error = "the secret key and the public key must be two different files";
    return false;
  }
  if (!overwrite) {
    for (const fs::path& path : {secretPath, publicPath}) {
      // symlink_status counts a link, even one pointing nowhere, as existing, so nothing is
      // written through it.
      if (fs::symlink_status(path, ignored).type() != fs::file_type::not_found) {
        error = path.string() + " already exists (--force replaces it)";
        return false;
      }
    }
  }
  SecretKey key;
  randombytes_buf(key.keyId.data(), key.keyId.size());
  std::array<uint8_t, 32> publicHalf{};
  // Fills key.key with seed followed by public key; publicKeyOf then takes the public half from
  // there.
  crypto_sign_keypair(publicHalf.data(), key.key.data());
  publicKey = publicKeyOf(key);
  std::string secretText = secretKeyFileText(key);
  // The secret now lives only in secretText, which is wiped after the write or on failure.
  sodium_memzero(key.key.data(), key.key.size());
  try {
    // The secret file is written first, readable by its owner only; if the public file then fails,
    // the secret file stays in place.
    platform::writeFileAtomically(secretPath, secretText, 0600);
    sodium_memzero(secretText.data(), secretText.size());
    platform::writeFileAtomically(publicPath, publicKeyFileText(publicKey), 0644);
  } catch (const fs::filesystem_error& failure) {
    sodium_memzero(secretText.data(), secretText.size());
    error = failure.code().message() + ": " + failure.path1().string();
    return false;
  }
  return true;
}

bool signFile(const SecretKey& key, const fs::path& file, std::string_view trustedComment,
              std::string& signatureText, std::string& error) {
  if (!cryptoReady(error)) return false;
  // A line break inside the comment would add lines and break the four-line format parseSignature
  // requires.
  if (trustedComment.find_first_of("\r\n") != std::string_view::npos) {
    error = "the trusted comment must fit on one line";
    return false;
  }
  if (trustedComment.size() > kMaxTrustedCommentSize) {
    error = "the trusted comment is longer than " + std::to_string(kMaxTrustedCommentSize) + " bytes";
    return false;
  }
  std::array<uint8_t, 64> digest{};
  if (!fileDigest(file, digest, error)) return false;
  std::array<uint8_t, 2 + 8 + 64> line{};
  // "ED" marks the prehashed form: the signature is over the file's BLAKE2b-512 digest, not its
  // content.
  line[0] = 'E';
  line[1] = 'D';
  std::memcpy(line.data() + 2, key.keyId.data(), key.keyId.size());
  uint8_t* signature = line.data() + 10;
  crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), key.key.data());
  // The global signature covers the 64 signature bytes followed by the comment, in the order
  // verifySigned rebuilds them.
  std::string signedComment(reinterpret_cast<const char*>(signature), 64);
  signedComment += trustedComment;
  std::array<uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()),
                       signedComment.size(), key.key.data());
  // Four lines, each ending in a line feed, matching what parseSignature splits and checks.
  signatureText = "untrusted comment: signature from quillmoran-tool secret key\n" +
                  toBase64(line.data(), line.size()) + "\ntrusted comment: " + std::string(trustedComment) +
                  "\n" + toBase64(global.data(), global.size()) + "\n";
  return true;
}

bool writeSignatureFile(const SecretKey& key, const fs::path& file, std::string_view trustedComment,
                        const fs::path& signaturePath, std::string& error) {
  std::string text;
  if (!signFile(key, file, trustedComment, text, error)) return false;
  try {
    // Written atomically, so an existing signature file is replaced as a whole or left as it was.
    platform::writeFileAtomically(signaturePath, text, 0644);
  } catch (const fs::filesystem_error& failure) {
    error = failure.code().message() + ": " + failure.path1().string();
    return false;
  }
  return true;
}

}  // namespace Quillmoran::minisign
