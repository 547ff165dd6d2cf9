/*
 * Checks the tool's keygen, sign and verify subcommands against the system minisign binary, each
 * program reading the keys and signatures the other writes, plus the tool's refusals and usage
 * errors. Every run happens in a fresh temporary folder through one helper that starts either
 * program. The refusal table runs after two key pairs and a signed file exist. The --force step
 * comes last because it replaces the key the earlier signature was made with.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

class SignatureCommandsTest : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> argv) {
    // The tool binary is put in front unless the command is minisign itself, so argument lists
    // read as the tool's own subcommands.
    if (argv[0] != "/usr/bin/minisign") argv.insert(argv.begin(), toolBinary().string());
    ProcessOptions options;
    options.workingFolder = folder_.path();
    return runProcess(argv, options);
  }

  TempDir folder_;
};

// Keys and signatures made by either tool are read by the other, in both
// signature forms minisign writes.
TEST_F(SignatureCommandsTest, WorksBothWaysWithMinisign) {
  const ProcessResult keygen = run({"keygen", "our.key", "our.pub"});
  ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
  EXPECT_TRUE(keygen.out.starts_with("wrote our.key\nwrote our.pub\nkey id ")) << keygen.out;
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "our.key").c_str(), &info), 0);
  // The secret key must be readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  writeFile(folder_ / "launcher", std::string(300000, 'q') + "end");

  // Ours, checked by minisign.
  ASSERT_EQ(run({"sign", "our.key", "launcher", "--comment", "quillmoran-version:0.58"}).exitCode, 0);
  const ProcessResult checked = run({"/usr/bin/minisign", "-V", "-p", "our.pub", "-m", "launcher"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("Trusted comment: quillmoran-version:0.58"), std::string::npos) << checked.out;

  // minisign's, with our key, checked by us: prehashed and legacy.
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"-l"}}) {
    // -x names the signature file and -t sets its trusted comment.
    std::vector<std::string> sign = {"/usr/bin/minisign", "-S", "-s", "our.key", "-m", "launcher", "-x",
                                     "theirs.minisig", "-t", "made by minisign"};
    sign.insert(sign.end(), form.begin(), form.end());
    ASSERT_EQ(run(sign).exitCode, 0);
    const ProcessResult verified = run({"verify", "our.pub", "launcher", "theirs.minisig"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "verified\ntrusted comment: made by minisign\n");
  }
}

TEST_F(SignatureCommandsTest, RefusalsAndUsage) {
  ASSERT_EQ(run({"keygen", "a.key", "a.pub"}).exitCode, 0);
  ASSERT_EQ(run({"keygen", "b.key", "b.pub"}).exitCode, 0);
  // Kept so the end of the test can show that none of the refused commands rewrote a.key.
  const std::string firstKey = readFile(folder_ / "a.key");
  writeFile(folder_ / "file", "content\n");
  ASSERT_EQ(run({"sign", "a.key", "file"}).exitCode, 0);
  // The default trusted comment says when and what, as minisign's does.
  EXPECT_TRUE(run({"verify", "a.pub", "file"}).out.starts_with("verified\ntrusted comment: timestamp:"));
  fs::create_directories(folder_ / "folder");

  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"keygen", "a.key", "c.pub"}, 1, "error: a.key already exists (--force replaces it)\n"},
      {{"keygen", "c.key", "a.pub"}, 1, "error: a.pub already exists (--force replaces it)\n"},
      {{"keygen", "same", "same"}, 1, "error: the secret key and the public key must be two different files\n"},
      {{"verify", "b.pub", "file"}, 1, "error: the signature was made with another key"},
      {{"verify", "a.pub", "missing"}, 1, "error: cannot read the signature missing.minisig\n"},
      {{"verify", "a.pub", "file", "folder"}, 1, "error: cannot read the signature folder\n"},
      {{"verify", "a.pub.missing", "file"}, 1, "error: cannot read the public key a.pub.missing\n"},
      {{"verify", "file", "file"}, 1, "error: malformed public key"},
      {{"sign", "a.pub", "file"}, 1, "error: malformed secret key"},
      {{"sign", "a.key", "missing"}, 1, "error: cannot read missing"},
      {{"sign", "a.key", "file", "--comment", "two\nlines"}, 1, "error: the trusted comment must fit on one line\n"},
      {{"keygen", "only-one"}, 2, "usage: quillmoran-tool keygen"},
      {{"sign", "a.key"}, 2, "usage: quillmoran-tool sign"},
      {{"sign", "a.key", "file", "--unknown"}, 2, "usage: quillmoran-tool sign"},
      {{"verify", "a.pub"}, 2, "usage: quillmoran-tool verify"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[1];
    // starts_with lets entries such as the key mismatch give only the start of a longer message.
    EXPECT_TRUE(result.err.starts_with(c.err)) << c.arguments[1] << ": " << result.err;
  }
  // The keygen refusals, including the one naming a.key with a fresh public key, left the key
  // untouched.
  EXPECT_EQ(readFile(folder_ / "a.key"), firstKey);

  ASSERT_EQ(run({"keygen", "a.key", "a.pub", "--force"}).exitCode, 0);
  EXPECT_NE(readFile(folder_ / "a.key"), firstKey);
  // The old signature of `file` no longer matches the regenerated public key, so verify fails with
  // 1.
  EXPECT_EQ(run({"verify", "a.pub", "file"}).exitCode, 1);
}

}  // namespace
}  // namespace Quillmoran
