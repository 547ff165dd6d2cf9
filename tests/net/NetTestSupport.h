#pragma once

// Real servers and proxies for the network tests, each started on 127.0.0.1
// on a free port and stopped (killed) with its object. Every one also ends
// by itself when the test process goes away.

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace Quillmoran::test {

// A port nobody listens on right now.
int freePort();
// Whether something accepts connections on address:port.
bool isListening(int port, const std::string& address = "127.0.0.1");
// `size` bytes that do not repeat in any short period.
std::string randomBytes(size_t size, unsigned seed = 1);
// Lines of a text file (none when it does not exist).
std::vector<std::string> readLines(const fs::path& path);

// The Python HTTP server of tests/net/servers/http_server.py: byte ranges and
// fault injection by path (see that file).
class HttpTestServer {
 public:
  HttpTestServer();
  void addFile(const std::string& name, const std::string& content) const;
  // The folder the files are served from.
  fs::path root() const { return dir_ / "root"; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  // One line per request: "GET <path> range=<Range or -> active=<n>".
  std::vector<std::string> requests() const { return readLines(dir_ / "requests.log"); }
  // Highest number of requests that were in progress at once.
  int maxActive() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// How an FTP test server misbehaves.
struct FtpFaults {
  bool refuseRest = false;  // answers REST with 502
  int retrDelaySeconds = 0;  // answers RETR only after this long
};

// pyftpdlib, anonymous and read-only, with REST unless refused.
class FtpTestServer {
 public:
  explicit FtpTestServer(const FtpFaults& faults = {});
  void addFile(const std::string& name, const std::string& content) const;
  std::string url(const std::string& name) const;
  // One line per FTP command received.
  std::vector<std::string> commands() const { return readLines(dir_ / "commands.log"); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// nginx over HTTPS with a certificate for "localhost" and 127.0.0.1, issued
// by a test authority made at start with openssl.
class NginxTlsServer {
 public:
  NginxTlsServer();
  void addFile(const std::string& name, const std::string& content) const;
  std::string url(const std::string& name) const;  // https://localhost:PORT/name
  fs::path authorityFile() const { return dir_ / "ca.crt"; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// tinyproxy on `address`, with basic authentication unless `user` is empty.
class TinyproxyServer {
 public:
  TinyproxyServer(const std::string& user = {}, const std::string& password = {},
                  const std::string& address = "127.0.0.1");
  int port() const { return port_; }
  std::string log() const { return readFile(dir_ / "tinyproxy.log"); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// microsocks: SOCKS5 with user name and password. Its log names the host
// each client asked for ("connected to HOST:PORT").
class Socks5Server {
 public:
  Socks5Server(const std::string& user, const std::string& password,
               const std::string& address = "127.0.0.1");
  int port() const { return port_; }
  std::string log() const { return readFile(dir_ / "socks5.log"); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// The SOCKS4A server of tests/net/servers/socks4a_server.py. Its log has one
// "connect HOST:PORT user=USER" line per request.
class Socks4aServer {
 public:
  Socks4aServer();
  int port() const { return port_; }
  std::string log() const { return readFile(dir_ / "socks4a.log"); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace Quillmoran::test
