#include "system/ProxySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

struct ServerCase {
  std::string server;
  std::string scheme;
  std::string host;  // "" for no proxy
  int32_t port;
};

TEST(ProxySettingsTest, FindsTheEntryOfAScheme) {
  const std::vector<ServerCase> cases = {
      // One entry without a scheme serves every scheme.
      {"proxy.example:8080", "http", "proxy.example", 8080},
      {"proxy.example:8080", "socks", "proxy.example", 8080},
      {"10.0.0.1:3128", "ftp", "10.0.0.1", 3128},
      // Entries per scheme, whatever their order.
      {"http=web.example:3128;socks=sock.example:1080", "http", "web.example", 3128},
      {"http=web.example:3128;socks=sock.example:1080", "socks", "sock.example", 1080},
      {"socks=sock.example:1080;http=web.example:3128", "http", "web.example", 3128},
      {"socks=sock.example:1080;http=web.example:3128", "socks", "sock.example", 1080},
      {";;http=web.example:3128", "http", "web.example", 3128},
      // "https=" does not begin with "http=".
      {"https=secure.example:443", "http", "", 0},
      {"https=secure.example:443", "https", "secure.example", 443},
      // The first matching entry decides, even when it is unusable.
      {"http=web.example:80x;http=other.example:80", "http", "", 0},
      {"http=web.example", "http", "", 0},
      {"http=web.example:", "http", "", 0},
      {"http=", "http", "", 0},
      {"http=:80", "http", "", 0},
      {"http=web.example:1:2", "http", "", 0},
      {"http=web.example:99999999999", "http", "", 0},
      {"http=web.example: 80", "http", "", 0},
      {"http=web.example:-80", "http", "web.example", -80},
      {"http=web.example:+80", "http", "web.example", 80},
      // Case-sensitive, no blanks skipped.
      {"HTTP=web.example:80", "http", "", 0},
      {" http=web.example:80", "http", "", 0},
      // The single-entry rule holds for a list of one entry only.
      {"ftp=a.example:21;https=b.example:443", "http", "", 0},
      {"web.example:80;other.example:81", "http", "", 0},
      {"a=b.example:80", "http", "", 0},
      {":8080", "http", "", 0},
      {"", "http", "", 0},
  };
  for (const ServerCase& c : cases) {
    const ProxyAddress address = findProxy(c.server, c.scheme);
    EXPECT_EQ(address.host, c.host) << c.server << " / " << c.scheme;
    EXPECT_EQ(address.port, c.port) << c.server << " / " << c.scheme;
  }
}

class ProxyEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  static SystemProxySettings settingsFrom(const std::map<std::string, std::string>& variables) {
    return proxySettingsFromEnvironment([&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
  }
  std::string log() const { return readFile(folder_ / "logs.log"); }

  TempDir folder_;
  fs::path previous_;
};

TEST_F(ProxyEnvironmentTest, VariablesAreComposedIntoTheServerText) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string server;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"http_proxy", ""}, {"no_proxy", "localhost"}}, ""},
      {{{"http_proxy", "http://user:secret@proxy.example:3128/"}}, "http=proxy.example:3128"},
      {{{"http_proxy", "proxy.example:3128"}}, "http=proxy.example:3128"},
      {{{"HTTP_PROXY", "proxy.example"}}, "http=proxy.example:80"},
      {{{"http_proxy", "HTTP://Proxy.Example:8080"}}, "http=Proxy.Example:8080"},
      {{{"http_proxy", " proxy.example:3128\n"}}, "http=proxy.example:3128"},
      {{{"http_proxy", "proxy.example:"}}, "http=proxy.example:80"},
      {{{"http_proxy", "http://proxy.example:3128?x=1"}}, "http=proxy.example:3128"},
      // The lower-case form first; an empty one does not count.
      {{{"http_proxy", "lower.example:1"}, {"HTTP_PROXY", "upper.example:2"}}, "http=lower.example:1"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "upper.example:2"}}, "http=upper.example:2"},
      {{{"https_proxy", "secure.example"}}, "https=secure.example:80"},
      {{{"FTP_PROXY", "ftp-gw.example:2121"}}, "ftp=ftp-gw.example:2121"},
      {{{"all_proxy", "socks5://sock.example:1081"}}, "socks=sock.example:1081"},
      {{{"ALL_PROXY", "socks://sock.example"}}, "socks=sock.example:1080"},
      {{{"all_proxy", "SOCKS4://sock.example"}}, "socks=sock.example:1080"},
      {{{"all_proxy", "socks4a://user@sock.example"}}, "socks=sock.example:1080"},
      {{{"all_proxy", "socks5h://u:p@sock.example:9050/"}}, "socks=sock.example:9050"},
      {{{"http_proxy", "web.example:3128"},
        {"https_proxy", "http://web.example:3129"},
        {"ftp_proxy", "web.example:3130"},
        {"all_proxy", "socks5://sock.example"}},
       "http=web.example:3128;https=web.example:3129;ftp=web.example:3130;socks=sock.example:1080"},
      // Unusable values are left out.
      {{{"all_proxy", "http://web.example:3128"}}, ""},
      {{{"all_proxy", "sock.example:1080"}}, ""},
      {{{"http_proxy", "socks5://sock.example:1080"}}, ""},
      // TLS to the proxy itself: no HTTP proxy on port 443 would answer.
      {{{"https_proxy", "https://secure.example"}}, ""},
      {{{"HTTP_PROXY", "HTTPS://secure.example:8443"}}, ""},
      {{{"http_proxy", "http://web.example:3128"}, {"https_proxy", "https://secure.example"}},
       "http=web.example:3128"},
      {{{"http_proxy", "http://web.example:port/"}}, ""},
      {{{"http_proxy", "http://web.example:0"}}, ""},
      {{{"http_proxy", "http://web.example:65536"}}, ""},
      {{{"http_proxy", "http://[::1]:3128"}}, ""},
      {{{"http_proxy", "http://:3128"}}, ""},
      {{{"http_proxy", "web;http=evil.example:1"}}, ""},
      {{{"http_proxy", "http://web.example:3128"}, {"https_proxy", "bad value:1"}}, "http=web.example:3128"},
  };
  for (const Case& c : cases) {
    const SystemProxySettings settings = settingsFrom(c.variables);
    EXPECT_EQ(settings.server, c.server) << testing::PrintToString(c.variables);
    EXPECT_EQ(settings.enabled, !c.server.empty()) << testing::PrintToString(c.variables);
  }
}

TEST_F(ProxyEnvironmentTest, OnlyUnusableValuesAreLoggedAndNeverTheirContent) {
  settingsFrom({{"http_proxy", "http://web.example:3128"}, {"https_proxy", ""}});
  EXPECT_EQ(log(), "");  // no variable, or a good one, is the normal case

  settingsFrom({{"HTTP_PROXY", "http://user:s3cr3t@web.example:port/"},
                {"https_proxy", "https://user:s3cr3t@web.example"},
                {"all_proxy", "http://user:s3cr3t@web.example:3128"}});
  const std::string text = log();
  EXPECT_NE(text.find("ERROR"), std::string::npos);
  EXPECT_NE(text.find("'HTTP_PROXY'"), std::string::npos);
  EXPECT_NE(text.find("Erreur dans la variable d'environnement 'https_proxy' : ce n'est pas un proxy HTTP"),
            std::string::npos) << text;
  EXPECT_NE(text.find("'all_proxy'"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(text.find("web.example"), std::string::npos);
}

TEST_F(ProxyEnvironmentTest, TheWrappersReadTheProcessEnvironment) {
  EXPECT_FALSE(getProxySettings().enabled);
  EXPECT_EQ(getHttpProxy().host, "");
  EXPECT_EQ(getSocksProxy().port, 0);

  ::setenv("HTTP_PROXY", "http://web.example:3128/", 1);
  ::setenv("all_proxy", "socks5://sock.example", 1);
  const SystemProxySettings settings = getProxySettings();
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.server, "http=web.example:3128;socks=sock.example:1080");
  EXPECT_EQ(getHttpProxy().host, "web.example");
  EXPECT_EQ(getHttpProxy().port, 3128);
  EXPECT_EQ(getSocksProxy().host, "sock.example");
  EXPECT_EQ(getSocksProxy().port, 1080);
  EXPECT_EQ(getProxy("ftp").host, "");

  // Read afresh on every call.
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(getHttpProxy().host, "");
}

}  // namespace
}  // namespace Quillmoran
