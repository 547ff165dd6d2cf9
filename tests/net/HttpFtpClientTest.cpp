// One transfer at a time against real servers on 127.0.0.1.
#include "net/HttpFtpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "EventRecorder.h"
#include "NetTestSupport.h"
#include "config/Options.h"

namespace Quillmoran {
namespace {

using namespace test;

class HttpFtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_ALL);
    previous_ = fs::current_path();
    fs::current_path(work_.path());  // logs.log goes here
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
      ::unsetenv(name);
    }
    setProxy(false, PROXY_HTTP, "", 0, "", "");
  }
  void TearDown() override {
    HttpFtpClient::setCaBundle({});
    HttpFtpClient::setStallTimeout(std::chrono::seconds(60));
    HttpFtpClient::setDeadlines(std::chrono::hours(24), std::chrono::seconds(120));
    fs::current_path(previous_);
    Options::kill();
    curl_global_cleanup();
  }

  static void setProxy(bool enabled, int16_t type, const std::string& address, int32_t port,
                       const std::string& login, const std::string& password) {
    Options* options = Options::getInstance();
    options->setProxyEnabled(enabled);
    options->setProxyType(type);
    options->setProxyUrl(address);
    options->setProxyPort(port);
    options->setProxyLogin(login);
    options->setProxyPassword(password);
  }

  std::string log() const { return readFile(work_ / "logs.log"); }

  // Runs get with a fresh recorder; returns the result, the recorder keeps
  // what was posted.
  int get(const std::string& url, const fs::path& output, int64_t resumeFrom,
          EventRecorder& recorder, int32_t id = 7) {
    HttpFtpClient client;
    const int result = client.get(url, output, id, resumeFrom, &recorder);
    recorder.drainNow();
    return result;
  }

  // The events of a failed transfer: one error with these codes, then failed.
  static void expectFailure(const EventRecorder& recorder, int detail, int32_t id = 7) {
    ASSERT_EQ(recorder.idsExcept(EVENT_TRANSFER_PROGRESS),
              (std::vector<int32_t>{EVENT_TRANSFER_ERROR, EVENT_TRANSFER_FAILED}));
    const auto error = recorder.eventsOf<EventError>(EVENT_TRANSFER_ERROR)[0]->error;
    EXPECT_EQ(error.category, 2);
    EXPECT_EQ(error.subcode, 1);
    EXPECT_EQ(error.detail, detail);
    EXPECT_EQ(recorder.eventsOf<EventInteger>(EVENT_TRANSFER_FAILED)[0]->value, id);
  }

  TempDir work_;
  fs::path previous_;
};

TEST_F(HttpFtpClientTest, AFileArrivesWholeWithOnlyItsDoneEvent) {
  HttpTestServer server;
  const std::string content = randomBytes(200000);
  server.addFile("game.pak", content);
  EventRecorder recorder;
  // The missing folder is created on the way.
  EXPECT_EQ(get(server.url("/files/game.pak"), work_ / "out" / "game.pak", 0, recorder), 0);
  EXPECT_EQ(readFile(work_ / "out" / "game.pak"), content);
  // Shorter than the progress interval: no progress at all.
  ASSERT_EQ(recorder.ids(), std::vector<int32_t>{EVENT_TRANSFER_DONE});
  EXPECT_EQ(recorder.eventsOf<EventInteger>(EVENT_TRANSFER_DONE)[0]->value, 7);
  EXPECT_NE(log().find("On telecharge " + server.url("/files/game.pak") + "\n"), std::string::npos);
  EXPECT_NE(log().find("En-tete recupérée : <200000>"), std::string::npos);
}

TEST_F(HttpFtpClientTest, EachFailureEndsWithItsResultAndDetailCode) {
  HttpTestServer server;
  server.addFile("game.pak", randomBytes(100000));
  server.addFile("small.pak", randomBytes(40));
  server.addFile("large.pak", randomBytes(2000000));
  FtpTestServer slowFtp({.retrDelaySeconds = 30});
  slowFtp.addFile("game.pak", randomBytes(1000));
  HttpFtpClient::setStallTimeout(std::chrono::seconds(2));
  HttpFtpClient::setDeadlines(std::chrono::seconds(4), std::chrono::seconds(4));
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(freePort()) + "/x";
  struct Case {
    std::string url;
    int result;
    int detail;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"http://nonexistent.invalid/game.pak", CURLE_COULDNT_RESOLVE_HOST, 1,
       "Le DNS ne peut pas résoudre le nom d'hote : http://nonexistent.invalid/game.pak\n"},
      {server.url("/status/404"), CURLE_HTTP_RETURNED_ERROR, 2, ""},
      {server.url("/status/500"), CURLE_HTTP_RETURNED_ERROR, 2, ""},
      {closedPort, CURLE_COULDNT_CONNECT, 3,
       "Timeout sur l'adresse, proxy mal défini : " + closedPort + "\n"},
      {server.url("/empty"), CURLE_GOT_NOTHING, 4, ""},
      {server.url("/drop/30000/game.pak"), CURLE_PARTIAL_FILE, 6, ""},
      // A redirect loop ends instead of turning for ever.
      {server.url("/loop"), CURLE_TOO_MANY_REDIRECTS, 6, ""},
      // A server that accepts and then sends nothing ends in a failure.
      {server.url("/stall/game.pak"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      {server.url("/silent"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      // A trickle is a stall too: bytes arrive, but far too few.
      {server.url("/trickle/4/small.pak"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      {server.url("/trickleheaders/4/small.pak"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      // Fast enough never to stall, yet past the deadline (10 s of body).
      {server.url("/slow/200000/large.pak"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      // An FTP server that keeps the answer to a command back.
      {slowFtp.url("game.pak"), CURLE_OPERATION_TIMEDOUT, 6, ""},
      // Only the transfer schemes of the launcher are spoken.
      {"file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EventRecorder recorder;
    const fs::path output = work_ / "failed.bin";
    EXPECT_EQ(get(c.url, output, 0, recorder), c.result);
    expectFailure(recorder, c.detail);
    if (c.result == CURLE_HTTP_RETURNED_ERROR) {
      EXPECT_EQ(fs::file_size(output), 0u);
    }
    if (!c.logged.empty()) {
      EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
  }
}

TEST_F(HttpFtpClientTest, WithoutAHandlerNothingIsPostedButTheCauseIsLogged) {
  HttpFtpClient client;
  EXPECT_EQ(client.get("http://nonexistent.invalid/a", work_ / "a", -1, 0, nullptr),
            CURLE_COULDNT_RESOLVE_HOST);
  EXPECT_NE(log().find("Le DNS ne peut pas résoudre le nom d'hote : http://nonexistent.invalid/a"),
            std::string::npos);
}

TEST_F(HttpFtpClientTest, AFileThatCannotBeWrittenIsAWriteFailure) {
  HttpTestServer server;
  server.addFile("small.pak", "tiny");
  server.addFile("large.pak", randomBytes(1 << 20));
  writeFile(work_ / "plain", "a file where a folder should be");
  struct Case {
    std::string url;
    fs::path output;
  };
  const std::vector<Case> cases = {
      // Not openable at all: no transfer takes place.
      {server.url("/files/small.pak"), work_ / "plain" / "out.pak"},
      // A disk that refuses the bytes, during the transfer and at its end.
      {server.url("/files/large.pak"), "/dev/full"},
      {server.url("/files/small.pak"), "/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string() + " " + c.url);
    EventRecorder recorder;
    EXPECT_EQ(get(c.url, c.output, 0, recorder), CURLE_WRITE_ERROR);
    expectFailure(recorder, 5);
  }
  EXPECT_NE(log().find("Unable to open outputfile " + (work_ / "plain" / "out.pak").string() +
                       " for HttpFtpClient::get : " + (work_ / "plain").string() +
                       " is not a valid directory"),
            std::string::npos);
  // The not-openable file took no request.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpFtpClientTest, AnOffsetAppendsTheRestAndZeroStartsOver) {
  HttpTestServer server;
  const std::string content = randomBytes(50000);
  server.addFile("game.pak", content);
  const fs::path output = work_ / "game.pak";

  writeFile(output, content.substr(0, 1000));
  EventRecorder resumed;
  EXPECT_EQ(get(server.url("/files/game.pak"), output, 1000, resumed), 0);
  EXPECT_EQ(readFile(output), content);

  writeFile(output, std::string(70000, 'x'));
  EventRecorder fresh;
  EXPECT_EQ(get(server.url("/files/game.pak"), output, 0, fresh), 0);
  EXPECT_EQ(readFile(output), content);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET /files/game.pak range=bytes=1000- active=1");
  EXPECT_EQ(requests[1], "GET /files/game.pak range=- active=1");
}

TEST_F(HttpFtpClientTest, ADroppedConnectionIsContinuedByteExact) {
  HttpTestServer server;
  const std::string content = randomBytes(300000);
  server.addFile("game.pak", content);
  const fs::path output = work_ / "game.pak";
  EventRecorder dropped;
  EXPECT_EQ(get(server.url("/drop/120000/game.pak"), output, 0, dropped), CURLE_PARTIAL_FILE);
  const auto kept = static_cast<int64_t>(fs::file_size(output));
  EXPECT_EQ(kept, 120000);
  EventRecorder resumed;
  EXPECT_EQ(get(server.url("/files/game.pak"), output, kept, resumed), 0);
  EXPECT_EQ(readFile(output), content);
}

TEST_F(HttpFtpClientTest, AServerThatCannotResumeLeavesNothingToResume) {
  HttpTestServer server;
  FtpTestServer ftp({.refuseRest = true});
  const std::string content = randomBytes(50000);
  server.addFile("game.pak", content);
  ftp.addFile("game.pak", content);
  struct Case {
    std::string url;
    int result;
  };
  const std::vector<Case> cases = {
      {server.url("/norange/game.pak"), CURLE_RANGE_ERROR},
      // A 206 that does not say where its body starts ("bytes */N").
      {server.url("/badrange/game.pak"), CURLE_RANGE_ERROR},
      {ftp.url("game.pak"), CURLE_FTP_COULDNT_USE_REST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const fs::path output = work_ / "game.pak";
    writeFile(output, content.substr(0, 1000));
    EventRecorder recorder;
    EXPECT_EQ(get(c.url, output, 1000, recorder), c.result);
    expectFailure(recorder, 6);
    // Emptied, so the next try fetches the whole file.
    EXPECT_EQ(fs::file_size(output), 0u);
  }
}

TEST_F(HttpFtpClientTest, ProgressIsPostedAtMostEveryHalfSecond) {
  HttpTestServer server;
  const std::string content = randomBytes(600000);
  server.addFile("game.pak", content);
  EventRecorder recorder;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(server.url("/slow/300000/game.pak"), work_ / "game.pak", 0, recorder), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto progress = recorder.eventsOf<EventDownloadStepProgress>(EVENT_TRANSFER_PROGRESS);
  ASSERT_GE(progress.size(), 1u);
  // Never more than one sample per 500 ms, however long the transfer took.
  EXPECT_LE(progress.size(), static_cast<size_t>(elapsed / std::chrono::milliseconds(500)));
  double previous = 0;
  for (const auto& sample : progress) {
    EXPECT_EQ(sample->intervalMs, 500);
    EXPECT_EQ(sample->downloadId, 7);
    EXPECT_GE(sample->received, previous);
    EXPECT_LE(sample->received, 600000.0);
    previous = sample->received;
  }
  EXPECT_EQ(recorder.ids().back(), EVENT_TRANSFER_DONE);
}

TEST_F(HttpFtpClientTest, AnAbortRequestEndsARunningTransfer) {
  HttpTestServer server;
  server.addFile("game.pak", randomBytes(1000));
  std::atomic<bool> abort{false};
  std::thread aborter([&] {
    waitFor([&] { return !server.requests().empty(); });
    abort = true;
  });
  HttpFtpClient client;
  client.setAbortFlag(&abort);
  EventRecorder recorder;
  EXPECT_EQ(client.get(server.url("/stall/game.pak"), work_ / "game.pak", 7, 0, &recorder),
            CURLE_ABORTED_BY_CALLBACK);
  aborter.join();
  recorder.drainNow();
  expectFailure(recorder, 6);
}

TEST_F(HttpFtpClientTest, RedirectsAreFollowedAndEachLengthIsLogged) {
  HttpTestServer server;
  const std::string content = randomBytes(4321);
  server.addFile("game.pak", content);
  EventRecorder recorder;
  EXPECT_EQ(get(server.url("/redirect/game.pak"), work_ / "game.pak", 0, recorder), 0);
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
  const std::string text = log();
  const size_t first = text.find("En-tete recupérée : <6>");  // the "moved\n" page
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("En-tete recupérée : <4321>", first), std::string::npos);
}

TEST_F(HttpFtpClientTest, IntoMemoryTheBodyArrivesWholeUpToItsLimit) {
  HttpTestServer server;
  const std::string content = randomBytes(70000);
  server.addFile("descriptor.xml", content);
  server.addFile("limit.xml", randomBytes(HttpFtpClient::kMaxStringSize));
  server.addFile("large.xml", randomBytes(HttpFtpClient::kMaxStringSize + 1));
  server.addFile("slow.xml", randomBytes(2000000));
  HttpFtpClient::setDeadlines(std::chrono::hours(24), std::chrono::seconds(4));
  struct Case {
    std::string path;
    int result;
    size_t size;  // of what arrives; at most that much after a failure
  };
  const std::vector<Case> cases = {
      {"/files/descriptor.xml", CURLE_OK, content.size()},
      {"/status/404", CURLE_HTTP_RETURNED_ERROR, 0},
      {"/files/limit.xml", CURLE_OK, HttpFtpClient::kMaxStringSize},
      // Announced too large: refused before the body.
      {"/files/large.xml", CURLE_FILESIZE_EXCEEDED, 0},
      // Not announced: ends where the limit is passed.
      {"/unsized/" + std::to_string(HttpFtpClient::kMaxStringSize + 1), CURLE_FILESIZE_EXCEEDED,
       HttpFtpClient::kMaxStringSize},
      // 10 s of body, past the deadline.
      {"/slow/200000/slow.xml", CURLE_OPERATION_TIMEDOUT, HttpFtpClient::kMaxStringSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpFtpClient client;
    std::string body;
    EXPECT_EQ(client.getString(server.url(c.path), -1, nullptr, body), c.result);
    if (c.result == CURLE_OK) {
      EXPECT_EQ(body.size(), c.size);
    } else {
      EXPECT_LE(body.size(), c.size);
    }
    if (c.path == "/files/descriptor.xml") {
      EXPECT_EQ(body, content);
    }
  }
}

TEST_F(HttpFtpClientTest, CredentialsInAUrlNeverReachTheLog) {
  HttpTestServer server;
  server.addFile("game.pak", "content");
  EventRecorder recorder;
  const std::string url = "http://player:hunter2@127.0.0.1:" + std::to_string(server.port()) +
                          "/files/game.pak";
  EXPECT_EQ(get(url, work_ / "game.pak", 0, recorder), 0);
  EXPECT_EQ(log().find("hunter2"), std::string::npos);
  EXPECT_NE(log().find("On telecharge http://***@127.0.0.1:"), std::string::npos);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://host/a@b", "http://host/a@b"},
      {"ftp://user@host/file", "ftp://***@host/file"},
      // Unreadable, so everything up to the last "@" may be a secret. What
      // ends the host for a reader of URLs may be part of a password.
      {"https://u:p@ss@host:8080/x?y=@", "https://***@"},
      {"ftp://user:p#ss@host/f", "ftp://***@host/f"},
      {"ftp://user:p/ss@host/f", "ftp://***@host/f"},
      {"ftp://user:p?ss@host/f", "ftp://***@host/f"},
      {"http://user:pw@[::1]:8080/f", "http://***@[::1]:8080/f"},
      {"http://host/f#a@b", "http://host/f#a@b"},
      {"no scheme", "no scheme"},
  };
  for (const auto& [input, masked] : cases) EXPECT_EQ(maskUrlCredentials(input), masked);
}

TEST_F(HttpFtpClientTest, HttpsPeersAreCheckedAgainstTheConfiguredAuthority) {
  NginxTlsServer server;
  const std::string content = randomBytes(100000);
  server.addFile("game.pak", content);

  // The system's store does not know the test authority.
  EventRecorder untrusted;
  EXPECT_EQ(get(server.url("game.pak"), work_ / "game.pak", 0, untrusted),
            CURLE_PEER_FAILED_VERIFICATION);
  expectFailure(untrusted, 6);

  HttpFtpClient::setCaBundle(server.authorityFile());
  EventRecorder trusted;
  EXPECT_EQ(get(server.url("game.pak"), work_ / "game.pak", 0, trusted), 0);
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
}

TEST_F(HttpFtpClientTest, FtpFetchesAndResumes) {
  FtpTestServer server;
  const std::string content = randomBytes(80000);
  server.addFile("game.pak", content);
  const fs::path output = work_ / "game.pak";
  EventRecorder whole;
  EXPECT_EQ(get(server.url("game.pak"), output, 0, whole), 0);
  EXPECT_EQ(readFile(output), content);

  writeFile(output, content.substr(0, 1000));
  EventRecorder resumed;
  EXPECT_EQ(get(server.url("game.pak"), output, 1000, resumed), 0);
  EXPECT_EQ(readFile(output), content);
  const auto commands = server.commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 1000"), commands.end());
}

TEST_F(HttpFtpClientTest, ProxyTypesMapToLibcurlTypes) {
  struct Case {
    int16_t type;
    std::string address;
    long expected;
  };
  const std::vector<Case> cases = {
      {PROXY_HTTP, "proxy.example", CURLPROXY_HTTP},
      {PROXY_SOCKS4A, "10.0.0.1", CURLPROXY_SOCKS4A},
      {PROXY_SOCKS5, "10.0.0.1", CURLPROXY_SOCKS5},
      {PROXY_SOCKS5, "::1", CURLPROXY_SOCKS5},
      {PROXY_SOCKS5, "[::1]", CURLPROXY_SOCKS5},
      {PROXY_SOCKS5, "[proxy.example]", CURLPROXY_SOCKS5_HOSTNAME},
      {PROXY_SOCKS5, "proxy.example", CURLPROXY_SOCKS5_HOSTNAME},
      {PROXY_SOCKS5, "10.0.0.1:1080", CURLPROXY_SOCKS5_HOSTNAME},  // taken whole
      {0, "10.0.0.1", -1},
      {7, "10.0.0.1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpFtpClient::proxyTypeFor(c.type, c.address), c.expected)
        << c.type << " " << c.address;
  }
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"::1", "[::1]"},         {"fe80::1:2", "[fe80::1:2]"}, {"[::1]", "[::1]"},
      {"10.0.0.1", "10.0.0.1"}, {"proxy.example", "proxy.example"},
  };
  for (const auto& [address, host] : hosts) EXPECT_EQ(HttpFtpClient::proxyHostFor(address), host);
}

TEST_F(HttpFtpClientTest, ProxyCredentialsReachTheProxyAsTyped) {
  HttpTestServer server;
  const std::string content = randomBytes(60000);
  server.addFile("game.pak", content);
  struct Case {
    int16_t type;
    std::string proxyLogin;  // what the proxy accepts
    std::string proxyPassword;
    std::string login;  // what the options hold
    std::string password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      // "%41" is three characters of a password, not an "A".
      {PROXY_HTTP, "player", "pAss", "player", "p%41ss", false},
      {PROXY_HTTP, "plAyer", "s3cret", "pl%41yer", "s3cret", false},
      // SOCKS5 carries the login and the password apart.
      {PROXY_SOCKS5, "pl:ayer", "s3cret", "pl:ayer", "s3cret", true},
      {PROXY_SOCKS5, "player", "p%41ss", "player", "p%41ss", true},
      {PROXY_SOCKS5, "pl%41yer", "s3:cret", "pl%41yer", "s3:cret", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + " " + c.password);
    std::unique_ptr<TinyproxyServer> http;
    std::unique_ptr<Socks5Server> socks;
    int port = 0;
    if (c.type == PROXY_HTTP) {
      http = std::make_unique<TinyproxyServer>(c.proxyLogin, c.proxyPassword);
      port = http->port();
    } else {
      socks = std::make_unique<Socks5Server>(c.proxyLogin, c.proxyPassword);
      port = socks->port();
    }
    setProxy(true, c.type, "127.0.0.1", port, c.login, c.password);
    EventRecorder recorder;
    const fs::path output = work_ / "game.pak";
    const int result = get(server.url("/files/game.pak"), output, 0, recorder);
    if (c.accepted) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(readFile(output) == content);
    } else {
      EXPECT_NE(result, 0);
    }
    fs::remove(output);
  }
}

TEST_F(HttpFtpClientTest, AProxyOnAnIpv6AddressCarriesTheTransfer) {
  HttpTestServer server;
  const std::string content = randomBytes(60000);
  server.addFile("game.pak", content);
  TinyproxyServer http({}, {}, "::1");
  Socks5Server socks("player", "s3cret", "::1");
  struct Case {
    int16_t type;
    std::string address;
    int port;
  };
  const std::vector<Case> cases = {
      {PROXY_HTTP, "::1", http.port()},
      {PROXY_HTTP, "[::1]", http.port()},
      {PROXY_SOCKS5, "::1", socks.port()},
      {PROXY_SOCKS5, "[::1]", socks.port()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    setProxy(true, c.type, c.address, c.port, "player", "s3cret");
    EventRecorder recorder;
    const fs::path output = work_ / "game.pak";
    EXPECT_EQ(get(server.url("/files/game.pak"), output, 0, recorder), 0);
    EXPECT_EQ(readFile(output), content);
    fs::remove(output);
  }
  EXPECT_NE(http.log().find("GET " + server.url("/files/game.pak")), std::string::npos)
      << http.log();
}

TEST_F(HttpFtpClientTest, AnHttpProxyWithBasicAuthenticationCarriesTheTransfer) {
  HttpTestServer server;
  const std::string content = randomBytes(60000);
  server.addFile("game.pak", content);
  TinyproxyServer proxy("player", "s3cret");

  setProxy(true, PROXY_HTTP, "127.0.0.1", proxy.port(), "player", "s3cret");
  EventRecorder through;
  EXPECT_EQ(get(server.url("/files/game.pak"), work_ / "game.pak", 0, through), 0);
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
  EXPECT_NE(proxy.log().find("GET " + server.url("/files/game.pak")), std::string::npos)
      << proxy.log();

  // A proxy that refuses the credentials fails the transfer.
  setProxy(true, PROXY_HTTP, "127.0.0.1", proxy.port(), "player", "wrong");
  EventRecorder refused;
  EXPECT_EQ(get(server.url("/files/game.pak"), work_ / "game.pak", 0, refused),
            CURLE_HTTP_RETURNED_ERROR);
  expectFailure(refused, 2);
  // Without a password no credentials are sent at all (netrc is consulted
  // instead), so the proxy refuses again.
  setProxy(true, PROXY_HTTP, "127.0.0.1", proxy.port(), "player", "");
  EventRecorder anonymous;
  EXPECT_EQ(get(server.url("/files/game.pak"), work_ / "game.pak", 0, anonymous),
            CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpFtpClientTest, Socks5ResolvesLocallyForANumericProxyAndRemotelyForAName) {
  HttpTestServer server;
  const std::string content = randomBytes(60000);
  server.addFile("game.pak", content);
  Socks5Server proxy("player", "s3cret");
  const std::string url = "http://localhost:" + std::to_string(server.port()) + "/files/game.pak";
  const std::string port = std::to_string(server.port());

  setProxy(true, PROXY_SOCKS5, "127.0.0.1", proxy.port(), "player", "s3cret");
  EventRecorder numeric;
  EXPECT_EQ(get(url, work_ / "a.pak", 0, numeric), 0);
  EXPECT_EQ(readFile(work_ / "a.pak"), content);
  EXPECT_TRUE(waitFor([&] { return proxy.log().find("connected to 127.0.0.1:" + port) !=
                                   std::string::npos; }))
      << proxy.log();

  setProxy(true, PROXY_SOCKS5, "localhost", proxy.port(), "player", "s3cret");
  EventRecorder named;
  EXPECT_EQ(get(url, work_ / "b.pak", 0, named), 0);
  EXPECT_EQ(readFile(work_ / "b.pak"), content);
  EXPECT_TRUE(waitFor([&] { return proxy.log().find("connected to localhost:" + port) !=
                                   std::string::npos; }))
      << proxy.log();

  setProxy(true, PROXY_SOCKS5, "127.0.0.1", proxy.port(), "player", "wrong");
  EventRecorder refused;
  EXPECT_NE(get(url, work_ / "c.pak", 0, refused), 0);
  expectFailure(refused, 6);
}

TEST_F(HttpFtpClientTest, Socks4aHandsTheHostNameToTheProxy) {
  HttpTestServer server;
  const std::string content = randomBytes(60000);
  server.addFile("game.pak", content);
  Socks4aServer proxy;
  setProxy(true, PROXY_SOCKS4A, "127.0.0.1", proxy.port(), "player", "s3cret");
  EventRecorder recorder;
  const std::string url = "http://localhost:" + std::to_string(server.port()) + "/files/game.pak";
  EXPECT_EQ(get(url, work_ / "game.pak", 0, recorder), 0);
  EXPECT_EQ(readFile(work_ / "game.pak"), content);
  EXPECT_NE(proxy.log().find("connect localhost:" + std::to_string(server.port())),
            std::string::npos)
      << proxy.log();
}

TEST_F(HttpFtpClientTest, OnlyTheOptionsDecideWhetherAProxyIsUsed) {
  HttpTestServer server;
  server.addFile("game.pak", "content");
  TinyproxyServer proxy;
  const std::string viaProxy = "127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    std::string name;
    bool enabled;
    std::string address;
    int32_t port;
    std::map<std::string, std::string> environment;
    bool throughProxy;
  };
  const std::vector<Case> cases = {
      {"disabled, proxy variables set", false, "127.0.0.1", proxy.port(),
       {{"http_proxy", viaProxy}, {"HTTP_PROXY", viaProxy}, {"ALL_PROXY", viaProxy}}, false},
      {"enabled without port", true, "127.0.0.1", 0, {{"http_proxy", viaProxy}}, false},
      {"enabled without address", true, "", proxy.port(), {{"ALL_PROXY", viaProxy}}, false},
      {"enabled, host exempted by no_proxy", true, "127.0.0.1", proxy.port(),
       {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "*"}}, true},
  };
  size_t proxied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : c.environment) ::setenv(name.c_str(), value.c_str(), 1);
    setProxy(c.enabled, PROXY_HTTP, c.address, c.port, "", "");
    EventRecorder recorder;
    EXPECT_EQ(get(server.url("/files/game.pak"), work_ / "game.pak", 0, recorder), 0);
    for (const auto& [name, value] : c.environment) ::unsetenv(name.c_str());
    if (c.throughProxy) ++proxied;
    size_t seen = 0;
    for (size_t at = proxy.log().find("GET http://"); at != std::string::npos;
         at = proxy.log().find("GET http://", at + 1)) {
      ++seen;
    }
    EXPECT_EQ(seen, proxied) << proxy.log();
  }
}

}  // namespace
}  // namespace Quillmoran
