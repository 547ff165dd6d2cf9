// quillmoran-tool fetch, run as a program against real servers.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "system/Crc.h"

namespace Quillmoran {
namespace {

using namespace test;

// Every proxy variable, in both cases, is dropped from the child's environment so the runner's own
// settings cannot reroute requests. A test that wants a proxy passes it back through the
// environment argument, as the proxy test does with http_proxy.
const std::vector<std::string> kProxyVariables = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
    "FTP_PROXY",  "all_proxy",  "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

class NetCommandsTest : public ::testing::Test {
 protected:
  // Runs the tool as `fetch` followed by the given arguments, inside the test's own temporary
  // folder, so relative OUT paths land there.
  ProcessResult fetch(const std::vector<std::string>& arguments,
                      std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> argv = {toolBinary().string(), "fetch"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingFolder = work_.path();
    options.unsetEnv = kProxyVariables;
    options.env = std::move(environment);
    // A wall-clock cap on the child, so a stalled transfer fails the test instead of hanging it.
    options.timeout = std::chrono::seconds(120);
    return runProcess(argv, options);
  }

  TempDir work_;
  // Local HTTP server; the tests add files to it and read back the requests it recorded.
  HttpTestServer server_;
};

TEST_F(NetCommandsTest, FetchShowsProgressAndEndsWithTheFile) {
  const std::string content = randomBytes(900000);
  server_.addFile("game.pak", content);
  const ProcessResult result = fetch({server_.url("/slow/600000/game.pak"), "out/game.pak"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(work_ / "out" / "game.pak"), content);
  EXPECT_EQ(readFile(work_ / "out" / "game.pak.crc"), "00000000");
  // One line rewritten in place, ended once.
  EXPECT_EQ(result.err.front(), '\r') << result.err;
  EXPECT_NE(result.err.find("% "), std::string::npos);
  EXPECT_NE(result.err.find(" / 900000 bytes"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("MB/s"), std::string::npos);
  EXPECT_EQ(result.err.back(), '\n');
  // A single newline overall shows that each update went back to the line start with '\r' instead
  // of opening a new line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

TEST_F(NetCommandsTest, AFailedFetchPrintsItsErrorCode) {
  const ProcessResult result = fetch({server_.url("/status/404"), "game.pak"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error 20102\n");
  // The automatic retry was made.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(NetCommandsTest, AFileAlreadyCompleteIsNotFetchedAgain) {
  const std::string content = randomBytes(10000);
  server_.addFile("game.pak", content);
  // The complete file is already on disk, so with a matching checksum the tool must answer from
  // the local copy alone.
  writeFile(work_ / "game.pak", content);
  char crc[9];
  // Eight lowercase hex digits plus the terminating NUL fill exactly the nine bytes of `crc`.
  std::snprintf(crc, sizeof crc, "%08x", updateCrc(0, content.data(), content.size()));
  const ProcessResult result = fetch({server_.url("/files/game.pak"), "game.pak", crc});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NetCommandsTest, AFileThatArrivesWithAnotherChecksumIsAFailure) {
  const std::string content = randomBytes(10000);
  server_.addFile("game.pak", content);
  char crc[9];
  // Uppercase digits here, and the lowest bit flipped by the XOR, so the given checksum cannot
  // match the served bytes.
  std::snprintf(crc, sizeof crc, "%08X", updateCrc(0, content.data(), content.size()) ^ 1);
  const ProcessResult result = fetch({server_.url("/files/game.pak"), "game.pak", crc});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "error 30500\n");
}

TEST_F(NetCommandsTest, WrongArgumentsShowTheUsage) {
  // Zero, one and four arguments all fall outside the two or three the usage line allows, and each
  // must exit with 2.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"url"}, {"a", "b", "c", "d"}}) {
    const ProcessResult result = fetch(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage: quillmoran-tool fetch URL OUT [CRC]"), std::string::npos);
  }
}

TEST_F(NetCommandsTest, TheProxyIsTheOneTheLauncherWouldUse) {
  server_.addFile("game.pak", "content");
  TinyproxyServer proxy;
  const std::string viaProxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  const auto proxiedRequests = [&] {
    size_t seen = 0;
    const std::string log = proxy.log();
    for (size_t at = log.find("GET http://"); at != std::string::npos; at = log.find("GET http://", at + 1)) {
      ++seen;
    }
    return seen;
  };

  // No options file: the system's proxy.
  ProcessResult result = fetch({server_.url("/files/game.pak"), "a.pak"}, {{"http_proxy", viaProxy}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Exactly one request went through the proxy named by http_proxy.
  EXPECT_EQ(proxiedRequests(), 1u) << proxy.log();

  // An options file that turns the proxy off wins over the system's.
  writeFile(work_ / "quillmoran.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config><proxy-enabled>0</proxy-enabled>"
            "</Config>\n");
  result = fetch({server_.url("/files/game.pak"), "b.pak"}, {{"http_proxy", viaProxy}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Still one: the second fetch went straight to the server, which by now has seen both requests.
  EXPECT_EQ(proxiedRequests(), 1u) << proxy.log();
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace Quillmoran
