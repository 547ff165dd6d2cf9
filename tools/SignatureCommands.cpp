/*
 * Implements the keygen, sign and verify subcommands on top of the minisign helpers. keygen writes
 * a new secret and public key pair. sign reads a secret key and writes FILE.minisig with a trusted
 * comment. verify reads a public key and a signature file under size caps, parses the key, checks
 * the file and prints the trusted comment. Argument errors return 2, while every other failure
 * goes through fail and returns 1.
 */
#include <cstdio>
#include <ctime>
#include <optional>

#include "ToolCommand.h"
#include "platform/ReadOnlyFile.h"
#include "system/Minisign.h"
#include "system/MinisignSigner.h"

namespace Quillmoran::tool {

namespace {

namespace fs = std::filesystem;

// Flushing standard output first makes lines already written appear before the error message.
int fail(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

int keygenCommand(const Arguments& arguments) {
  std::vector<std::string> paths;
  bool force = false;
  // "--force" may appear anywhere. Every other argument counts as a path, so exactly two non-flag
  // arguments are required.
  for (const std::string& argument : arguments) {
    if (argument == "--force") {
      force = true;
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: quillmoran-tool keygen KEYFILE PUBFILE [--force]\n");
    return 2;
  }
  minisign::PublicKey publicKey;
  std::string error;
  if (!minisign::writeNewKeyPair(paths[0], paths[1], force, publicKey, error)) return fail(error);
  std::printf("wrote %s\nwrote %s\nkey id %s\n", paths[0].c_str(), paths[1].c_str(),
              minisign::keyIdText(publicKey.keyId).c_str());
  return 0;
}

// What minisign puts there by default: when, and which file.
std::string defaultTrustedComment(const fs::path& file) {
  // Control characters below 0x20, tab included, become '?'. This keeps the comment on one line
  // and leaves "\tfile:" as its only tab.
  std::string name = file.filename().string();
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) + "\tfile:" + name;
}

int signCommand(const Arguments& arguments) {
  std::vector<std::string> paths;
  std::optional<std::string> comment;
  // "--comment" takes the following argument. Any other "--" argument, or a "--comment" with
  // nothing after it, clears paths, so the count check below prints the usage.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--comment" && i + 1 < arguments.size()) {
      comment = arguments[++i];
    } else if (arguments[i].rfind("--", 0) == 0) {
      paths.clear();
      break;
    } else {
      paths.push_back(arguments[i]);
    }
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: quillmoran-tool sign KEYFILE FILE [--comment TEXT]\n");
    return 2;
  }
  minisign::SecretKey key;
  std::string error;
  if (!minisign::readSecretKeyFile(paths[0], key, error)) return fail(error);
  const fs::path file = paths[1];
  // The signature is written next to the file with ".minisig" appended, so "pkg.zip" gets
  // "pkg.zip.minisig".
  const fs::path signature = file.string() + ".minisig";
  // Without --comment, the trusted comment records the current Unix time and the file name.
  if (!minisign::writeSignatureFile(key, file, comment.value_or(defaultTrustedComment(file)), signature,
                                    error)) {
    return fail(error);
  }
  std::printf("wrote %s\n", signature.c_str());
  return 0;
}

int verifyCommand(const Arguments& arguments) {
  if (arguments.size() != 2 && arguments.size() != 3) {
    std::fprintf(stderr, "usage: quillmoran-tool verify PUBKEY FILE [SIGFILE]\n");
    return 2;
  }
  // Without SIGFILE, the path is FILE plus ".minisig", the same name sign writes.
  const std::string signaturePath = arguments.size() == 3 ? arguments[2] : arguments[1] + ".minisig";
  std::string keyText;
  std::string signatureText;
  // The public key file is read with a 4096-byte cap, and any read failure is reported as
  // unreadable.
  if (!platform::ReadOnlyFile::readWholeFile(arguments[0], 4096, keyText)) {
    return fail("cannot read the public key " + arguments[0]);
  }
  // One byte over the limit is enough to tell an oversized signature file.
  platform::ReadOnlyFile::Error readError = platform::ReadOnlyFile::Error::None;
  if (!platform::ReadOnlyFile::readWholeFile(signaturePath, minisign::kMaxSignatureFileSize, signatureText,
                                             &readError)) {
    return fail(readError == platform::ReadOnlyFile::Error::TooLarge
                    ? "malformed signature: the signature file is larger than a signature can be"
                    : "cannot read the signature " + signaturePath);
  }
  minisign::PublicKey key;
  std::string error;
  if (!minisign::parsePublicKey(keyText, key, error)) return fail(error);
  const minisign::Verification verification = minisign::verifyFile(key, arguments[1], signatureText);
  if (!verification.ok) return fail(verification.error);
  std::printf("verified\ntrusted comment: %s\n", verification.trustedComment.c_str());
  return 0;
}

}  // namespace

std::vector<ToolCommand> signatureCommands() {
  return {
      {"keygen", "KEYFILE PUBFILE [--force]",
       "make a signing key pair (secret key without password, mode 0600, as minisign -G -W writes it); "
       "existing files are kept unless --force",
       keygenCommand},
      {"sign", "KEYFILE FILE [--comment TEXT]",
       "sign FILE (prehashed, as minisign -S) into FILE.minisig; TEXT is the trusted comment",
       signCommand},
      {"verify", "PUBKEY FILE [SIGFILE]",
       "check FILE against its minisign signature (default FILE.minisig); prints \"verified\" and the "
       "trusted comment, or \"error: TEXT\" and exit 1",
       verifyCommand},
  };
}

}  // namespace Quillmoran::tool
