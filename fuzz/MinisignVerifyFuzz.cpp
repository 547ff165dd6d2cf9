// The minisign verifier on a public key text, a signature text and a file.
// Input: the key text's length and the signature text's length (2 bytes
// each, little-endian), the key text, the signature text, then the file.

#include <string_view>

#include "FuzzSupport.h"
#include "system/Minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t keyLength = fuzz::takeNumber(input, 2);
  const size_t signatureLength = fuzz::takeNumber(input, 2);
  const std::string_view keyText = input.substr(0, keyLength);
  input.remove_prefix(keyText.size());
  const std::string_view signatureText = input.substr(0, signatureLength);
  input.remove_prefix(signatureText.size());

  minisign::PublicKey key;
  std::string error;
  if (!minisign::parsePublicKey(keyText, key, error)) {
    if (error.empty()) fuzz::fail("a key refused without a reason");
    return 0;
  }
  const auto file = fuzz::writeInput("update.bin", reinterpret_cast<const uint8_t*>(input.data()), input.size());
  const minisign::Verification verification = minisign::verifyFile(key, file, signatureText);
  if (!verification.ok && verification.error.empty()) fuzz::fail("a signature refused without a reason");
  if (verification.ok && !verification.error.empty()) fuzz::fail("a signature accepted with an error");
  return 0;
}
