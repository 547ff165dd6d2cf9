/*
 * Tests minisign signature verification and key parsing against files made by the minisign tool
 * with the demo keys in the tree. Each signature is verified both from a file on disk and from a
 * buffer in memory, and the two must agree on success, trusted comment and error text. Signatures
 * are altered by editing their text or by decoding, changing and re-encoding the signature line.
 * Secret key lines are altered the same way to check the refusal messages.
 */
#include "system/Minisign.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "system/MinisignSigner.h"

namespace Quillmoran {
namespace {

using namespace test;

const fs::path kDemoKeys = fs::path(QUILLMORAN_TESTS_DIR) / ".." / "demo" / "keys";

// Each call parses demo.pub anew; a parse failure is reported but the key is still returned.
minisign::PublicKey demoPublicKey() {
  minisign::PublicKey key;
  std::string error;
  EXPECT_TRUE(minisign::parsePublicKey(readFile(kDemoKeys / "demo.pub"), key, error)) << error;
  return key;
}

class MinisignTest : public ::testing::Test {
 protected:
  // The real minisign signs `file` with the demo key; returns the signature text.
  std::string minisignSign(const fs::path& file, const std::vector<std::string>& extra = {}) {
    // -t sets the trusted comment that every verification below expects to read back, and -x names
    // where the signature text is written.
    std::vector<std::string> argv = {"/usr/bin/minisign", "-S", "-s", (kDemoKeys / "demo.key").string(),
                                     "-m", file.string(), "-x", (folder_ / "sig").string(),
                                     "-t", "quillmoran-version:1.2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return readFile(folder_ / "sig");
  }

  TempDir folder_;
};

TEST_F(MinisignTest, VerifiesBothFormsThatMinisignWrites) {
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // A deterministic byte pattern, so the large file is the same on every run without storing it.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 2654435761u >> 13);
  writeFile(folder_ / "large", large);
  writeFile(folder_ / "empty", "");
  for (const char* name : {"large", "empty"}) {
    // -l asks minisign for its legacy signature form; the default is the prehashed form. Both must
    // verify.
    for (bool legacy : {false, true}) {
      const std::string signature =
          minisignSign(folder_ / name, legacy ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
      const minisign::Verification verification = minisign::verifyFile(demoPublicKey(), folder_ / name, signature);
      EXPECT_TRUE(verification.ok) << name << " legacy " << legacy << ": " << verification.error;
      EXPECT_EQ(verification.trustedComment, "quillmoran-version:1.2");
      const minisign::Verification inMemory =
          minisign::verifyBuffer(demoPublicKey(), readFile(folder_ / name), signature);
      EXPECT_TRUE(inMemory.ok) << name << " legacy " << legacy << ": " << inMemory.error;
      EXPECT_EQ(inMemory.trustedComment, "quillmoran-version:1.2");
    }
  }
}

TEST_F(MinisignTest, RefusesEveryAlteration) {
  writeFile(folder_ / "file", "the launcher, version 1.2\n");
  const std::string good = minisignSign(folder_ / "file");
  writeFile(folder_ / "changed", "the launcher, version 1.3\n");
  minisign::PublicKey otherKey;
  std::string error;
  ASSERT_TRUE(minisign::writeNewKeyPair(folder_ / "other.key", folder_ / "other.pub", false, otherKey, error));

  // Line 2 decoded, altered by `change`, encoded again.
  auto withSignatureLine = [&](auto change) {
    const size_t start = good.find('\n') + 1;
    const size_t end = good.find('\n', start);
    // 74 bytes: a 2-byte algorithm, an 8-byte key id and a 64-byte signature, in minisign's
    // signature-line layout.
    std::array<uint8_t, 74> bytes{};
    EXPECT_TRUE(minisign::fromBase64(good.substr(start, end - start), bytes.data(), bytes.size()));
    change(bytes);
    return good.substr(0, start) + minisign::toBase64(bytes.data(), bytes.size()) + good.substr(end);
  };
  std::string changedComment = good;
  changedComment.replace(changedComment.find("1.2"), 3, "1.9");
  const std::string threeLines = good.substr(0, good.rfind('\n', good.size() - 2) + 1);

  struct Case {
    const char* what;
    std::string signature;
    fs::path file;
    minisign::PublicKey key;
    std::string error;
  } cases[] = {
      {"a changed byte", good, folder_ / "changed", demoPublicKey(), "signature verification failed"},
      {"another key", good, folder_ / "file", otherKey, "the signature was made with another key (key id 44ADFD658A38307B"},
      {"a changed trusted comment", changedComment, folder_ / "file", demoPublicKey(),
       "the trusted comment does not match its signature"},
      {"the last line missing", threeLines, folder_ / "file", demoPublicKey(), "expected 4 lines, found 3"},
      {"cut in the signature line", good.substr(0, good.find('\n') + 40), folder_ / "file", demoPublicKey(),
       "expected 4 lines, found 2"},
      {"a fifth line", good + "more\n", folder_ / "file", demoPublicKey(), "expected 4 lines, found 5"},
      {"oversized", good + std::string(9000, 'x'), folder_ / "file", demoPublicKey(),
       "larger than a signature can be"},
      {"a trusted comment too long for minisign",
       good.substr(0, good.find("\ntrusted comment: ") + 18) + std::string(4078, 'c') +
           good.substr(good.find('\n', good.find("\ntrusted comment: ") + 1)),
       folder_ / "file", demoPublicKey(), "the third line is not a trusted comment"},
      {"a short global signature", good.substr(0, good.size() - 5) + "\n", folder_ / "file", demoPublicKey(),
       "global signature is not base64 of 64 bytes"},
      {"an unknown algorithm", withSignatureLine([](auto& bytes) { bytes[1] = 'X'; }), folder_ / "file",
       demoPublicKey(), "unsupported signature algorithm"},
      {"prehashed marked as legacy", withSignatureLine([](auto& bytes) { bytes[1] = 'd'; }), folder_ / "file",
       demoPublicKey(), "signature verification failed"},
      {"a missing file", good, folder_ / "missing", demoPublicKey(), "cannot read"},
  };
  // Every case must fail with a message containing its expected text and give no trusted comment.
  // For example, "another key" names the demo key's id, 44ADFD658A38307B, which is the key that
  // made the signature.
  for (const Case& c : cases) {
    const minisign::Verification verification = minisign::verifyFile(c.key, c.file, c.signature);
    EXPECT_FALSE(verification.ok) << c.what;
    EXPECT_NE(verification.error.find(c.error), std::string::npos) << c.what << ": " << verification.error;
    EXPECT_EQ(verification.trustedComment, "") << c.what;
    // A missing file cannot be read into memory, so only cases whose file exists are also checked
    // through verifyBuffer, which must give the same error.
    if (fs::exists(c.file)) {
      const minisign::Verification inMemory = minisign::verifyBuffer(c.key, readFile(c.file), c.signature);
      EXPECT_FALSE(inMemory.ok) << c.what;
      EXPECT_EQ(inMemory.error, verification.error) << c.what;
    }
  }
  // The untouched signature still verifies, so each refusal above came from its alteration alone.
  EXPECT_TRUE(minisign::verifyFile(demoPublicKey(), folder_ / "file", good).ok);
}

TEST_F(MinisignTest, ReadsKeysAsMinisignWritesThem) {
  const std::string pub = readFile(kDemoKeys / "demo.pub");
  // Everything after the untrusted comment line: parsing must accept either the whole file or this
  // line alone.
  const std::string keyLine = pub.substr(pub.find('\n') + 1);
  minisign::PublicKey fromFile, fromLine, bad;
  std::string error;
  ASSERT_TRUE(minisign::parsePublicKey(pub, fromFile, error));
  ASSERT_TRUE(minisign::parsePublicKey(keyLine, fromLine, error));
  EXPECT_EQ(minisign::keyIdText(fromFile.keyId), "44ADFD658A38307B");
  EXPECT_EQ(fromFile.key, fromLine.key);
  // Dropping the first 4 base64 characters or adding an extra comment line must both be refused.
  EXPECT_FALSE(minisign::parsePublicKey(keyLine.substr(4), bad, error));
  EXPECT_FALSE(minisign::parsePublicKey("untrusted comment: x\n" + pub, bad, error));

  minisign::SecretKey secret;
  ASSERT_TRUE(minisign::readSecretKeyFile(kDemoKeys / "demo.key", secret, error)) << error;
  EXPECT_EQ(minisign::publicKeyOf(secret).key, fromFile.key);
  // The public key text rebuilt from the secret key must match demo.pub from its second line on;
  // only the comment line may differ.
  EXPECT_EQ(minisign::publicKeyFileText(minisign::publicKeyOf(secret)).substr(pub.find('\n')),
            pub.substr(pub.find('\n')));

  // The same key line with single bytes changed.
  const std::string text = readFile(kDemoKeys / "demo.key");
  const size_t start = text.find('\n') + 1;
  auto altered = [&](auto change) {
    // 158 bytes of minisign's secret key layout: bytes 2 and 3 hold the key-derivation algorithm,
    // byte 0 the signature algorithm.
    std::array<uint8_t, 158> bytes{};
    EXPECT_TRUE(minisign::fromBase64(text.substr(start, text.find('\n', start) - start), bytes.data(), 158));
    change(bytes);
    return text.substr(0, start) + minisign::toBase64(bytes.data(), bytes.size()) + "\n";
  };
  struct Case {
    std::string text, error;
  } cases[] = {
      {altered([](auto& b) { b[2] = 'S', b[3] = 'c'; }), "protected by a password"},
      {altered([](auto& b) { b[70] ^= 1; }), "the secret key is damaged"},    // in the seed
      {altered([](auto& b) { b[130] ^= 1; }), "the secret key is damaged"},   // in the checksum
      {altered([](auto& b) { b[0] = 'X'; }), "not an Ed25519 key"},
      {text.substr(start), "expected an untrusted comment line"},
  };
  for (const Case& c : cases) {
    minisign::SecretKey refused;
    // Clearing the error ensures each case's message is matched on its own text alone.
    error.clear();
    EXPECT_FALSE(minisign::parseSecretKey(c.text, refused, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace Quillmoran
