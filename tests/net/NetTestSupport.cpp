/*
 * Starts real servers and proxies as child processes for the network tests, and provides small
 * socket and file helpers. Each server class works inside its own temporary directory: it writes
 * its config or builds an argument list there, then launches the program through setpriv so that a
 * dying test process takes the server with it. Construction then blocks until the server is ready.
 * The Python servers report their port through a file, while nginx, tinyproxy and microsocks are
 * given a port from freePort and polled with isListening. Each readiness wait gives up after 30
 * seconds, or as soon as the child exits, by throwing runtime_error.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

namespace Quillmoran::test {

namespace {

const char* kPython = "/usr/bin/python3";

// QUILLMORAN_TESTS_DIR is fixed at build time, so "http_server.py" resolves to
// <tests>/net/servers/http_server.py.
fs::path serverScript(const std::string& name) {
  return fs::path(QUILLMORAN_TESTS_DIR) / "net" / "servers" / name;
}

// Waits for the port file a server writes once it listens.
int waitForPortFile(const fs::path& portFile, ChildProcess& process) {
  // The wait also ends when poll reports that the child has exited, so a crashed server fails at
  // once instead of after 30 seconds. The second exists check separates a real start from that
  // early exit or a timeout.
  if (!waitFor([&] { return fs::exists(portFile) || process.poll().has_value(); },
               std::chrono::seconds(30)) ||
      !fs::exists(portFile)) {
    throw std::runtime_error("server did not start: " + portFile.string());
  }
  // stoi reads the leading integer and throws invalid_argument if the file holds no number.
  return std::stoi(readFile(portFile));
}

void waitForListening(int port, ChildProcess& process, const std::string& what,
                      const std::string& address = "127.0.0.1") {
  // Same pattern as waitForPortFile, but readiness here means a connect succeeds, since these
  // servers pick no port of their own.
  if (!waitFor([&] { return isListening(port, address) || process.poll().has_value(); },
               std::chrono::seconds(30)) ||
      !isListening(port, address)) {
    throw std::runtime_error(what + " did not start");
  }
}

// /bin/sh -c "exec PROGRAM... >>LOG 2>&1": the program itself is the child,
// with its output in a file.
std::vector<std::string> withOutputTo(const fs::path& log, const std::string& command) {
  // exec replaces the shell, so the child's pid is the program itself and kills reach it directly.
  // The log path is single-quoted, but the command is word-split by the shell as written.
  return {"/bin/sh", "-c", "exec " + command + " >>'" + log.string() + "' 2>&1"};
}

// The program dies with the test process, however that one ends.
std::vector<std::string> guarded(std::vector<std::string> argv) {
  // setpriv asks the kernel to send SIGKILL to the program when its parent exits, then execs the
  // rest of argv.
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
  return argv;
}

void run(const std::vector<std::string>& argv) {
  const ProcessResult result = runProcess(argv);
  // A nonzero exit becomes runtime_error carrying the program path and its stderr.
  if (result.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
}

}  // namespace

// Binding to port 0 makes the kernel choose an unused loopback port, which getsockname then reads
// back. The socket is closed before returning, so the port is only known to be free at the moment
// of the call.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  // sin_port is in network byte order, so ntohs converts it to a plain number.
  return ntohs(address.sin_port);
}

bool isListening(int port, const std::string& address) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* target = nullptr;
  socklen_t length = 0;
  // IPv4 is tried first, then IPv6. For example, "::1" fails AF_INET and parses as AF_INET6, while
  // a host name such as "localhost" parses as neither and throws.
  if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    target = reinterpret_cast<const sockaddr*>(&v4);
    length = sizeof v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    target = reinterpret_cast<const sockaddr*>(&v6);
    length = sizeof v6;
  } else {
    throw std::invalid_argument("not an address: " + address);
  }
  const int fd = ::socket(target->sa_family, SOCK_STREAM, 0);
  // A successful blocking connect means something accepts connections on that address and port; a
  // refused connect yields false.
  const bool connected = ::connect(fd, target, length) == 0;
  ::close(fd);
  return connected;
}

std::string randomBytes(size_t size, unsigned seed) {
  // A fixed seed makes the bytes reproducible, so a test can regenerate the expected content. Each
  // byte is the low 8 bits of one 32-bit output.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A missing file leaves the stream failed, so getline fails at once and the result is empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

HttpTestServer::HttpTestServer() {
  // The served folder must exist before the script starts. Its arguments are the root, the port
  // file and the request log, in that order.
  fs::create_directory(dir_ / "root");
  process_ = std::make_unique<ChildProcess>(guarded({
      kPython, serverScript("http_server.py").string(), (dir_ / "root").string(),
      (dir_ / "port").string(), (dir_ / "requests.log").string()}));
  port_ = waitForPortFile(dir_ / "port", *process_);
}

void HttpTestServer::addFile(const std::string& name, const std::string& content) const {
  writeFile(dir_ / "root" / name, content);
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Keeps the largest "active=N" value across the logged requests. For example, lines with active=1,
// active=3 and active=2 give 3. Lines without a match are skipped, and an empty log gives 0.
int HttpTestServer::maxActive() const {
  int most = 0;
  // static, so the pattern is compiled only once across calls.
  static const std::regex active("active=([0-9]+)");
  for (const std::string& line : requests()) {
    std::smatch match;
    if (std::regex_search(line, match, active)) most = std::max(most, std::stoi(match[1].str()));
  }
  return most;
}

FtpTestServer::FtpTestServer(const FtpFaults& faults) {
  fs::create_directory(dir_ / "root");
  std::vector<std::string> argv = {kPython, serverScript("ftp_server.py").string(),
                                   (dir_ / "root").string(), (dir_ / "port").string(),
                                   (dir_ / "commands.log").string()};
  if (faults.refuseRest) argv.push_back("--refuse-rest");
  // A zero or negative delay adds no flag, so RETR is answered without delay.
  if (faults.retrDelaySeconds > 0) {
    argv.insert(argv.end(), {"--slow-retr", std::to_string(faults.retrDelaySeconds)});
  }
  process_ = std::make_unique<ChildProcess>(guarded(argv));
  port_ = waitForPortFile(dir_ / "port", *process_);
}

void FtpTestServer::addFile(const std::string& name, const std::string& content) const {
  writeFile(dir_ / "root" / name, content);
}

std::string FtpTestServer::url(const std::string& name) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

NginxTlsServer::NginxTlsServer() {
  const fs::path dir = dir_.path();
  fs::create_directory(dir / "root");
  fs::create_directory(dir / "temp");
  writeFile(dir / "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  // The order matters: first a self-signed authority, then a server key with a CSR, then the
  // authority signs the CSR, adding the subjectAltName from server.ext. Each run throws if openssl
  // fails.
  run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
       "/CN=Quillmoran Test Authority", "-keyout", (dir / "ca.key").string(), "-out",
       (dir / "ca.crt").string()});
  run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-subj", "/CN=localhost", "-keyout", (dir / "server.key").string(), "-out",
       (dir / "server.csr").string()});
  run({"/usr/bin/openssl", "x509", "-req", "-in", (dir / "server.csr").string(), "-CA",
       (dir / "ca.crt").string(), "-CAkey", (dir / "ca.key").string(), "-CAcreateserial",
       "-days", "2", "-extfile", (dir / "server.ext").string(), "-out",
       (dir / "server.crt").string()});
  // The port must be known before the config is written, because nginx cannot report one back.
  port_ = freePort();
  const std::string d = dir.string();
  // daemon off and master_process off keep nginx as one foreground process owned by ChildProcess.
  // The logs, pid and temp paths all point inside the temp directory.
  writeFile(dir / "nginx.conf",
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log " + d + "/error.log;\npid " + d + "/nginx.pid;\n"
            "events { worker_connections 64; }\n"
            "http {\n  access_log " + d + "/access.log;\n"
            "  client_body_temp_path " + d + "/temp/body;\n"
            "  proxy_temp_path " + d + "/temp/proxy;\n"
            "  fastcgi_temp_path " + d + "/temp/fastcgi;\n"
            "  uwsgi_temp_path " + d + "/temp/uwsgi;\n"
            "  scgi_temp_path " + d + "/temp/scgi;\n"
            "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n"
            "    server_name localhost;\n"
            "    ssl_certificate " + d + "/server.crt;\n"
            "    ssl_certificate_key " + d + "/server.key;\n"
            "    root " + d + "/root;\n  }\n}\n");
  process_ = std::make_unique<ChildProcess>(
      guarded({"/usr/sbin/nginx", "-p", d, "-c", (dir / "nginx.conf").string()}));
  waitForListening(port_, *process_, "nginx");
}

void NginxTlsServer::addFile(const std::string& name, const std::string& content) const {
  writeFile(dir_ / "root" / name, content);
}

std::string NginxTlsServer::url(const std::string& name) const {
  // The URL uses localhost so the host name matches the certificate.
  return "https://localhost:" + std::to_string(port_) + "/" + name;
}

TinyproxyServer::TinyproxyServer(const std::string& user, const std::string& password,
                                 const std::string& address) {
  port_ = freePort();
  const std::string d = dir_.path().string();
  // A BasicAuth line is written only when user is non-empty. The Allow lines admit IPv4 and IPv6
  // loopback clients.
  writeFile(dir_ / "tinyproxy.conf",
            "Port " + std::to_string(port_) + "\nListen " + address + "\nTimeout 60\n"
            "LogFile \"" + d + "/tinyproxy.log\"\nLogLevel Info\n"
            "PidFile \"" + d + "/tinyproxy.pid\"\nMaxClients 20\nAllow 127.0.0.1\nAllow ::1\n" +
            (user.empty() ? std::string() : "BasicAuth " + user + " " + password + "\n"));
  // -d keeps tinyproxy in the foreground, so the child remains the proxy itself.
  process_ = std::make_unique<ChildProcess>(guarded({
      "/usr/bin/tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()}));
  // Polls the same address tinyproxy listens on, which may be IPv6.
  waitForListening(port_, *process_, "tinyproxy", address);
}

Socks5Server::Socks5Server(const std::string& user, const std::string& password,
                           const std::string& address) {
  port_ = freePort();
  // microsocks prints to its standard streams, so the shell appends that output to socks5.log. The
  // user name and password are single-quoted.
  process_ = std::make_unique<ChildProcess>(guarded(withOutputTo(
      dir_ / "socks5.log", "/usr/bin/microsocks -i " + address + " -p " + std::to_string(port_) +
                               " -u '" + user + "' -P '" + password + "'")));
  waitForListening(port_, *process_, "microsocks", address);
}

Socks4aServer::Socks4aServer() {
  // The script takes only the port file and the log; it writes the port file once it is listening.
  process_ = std::make_unique<ChildProcess>(
      guarded({kPython, serverScript("socks4a_server.py").string(),
                               (dir_ / "port").string(), (dir_ / "socks4a.log").string()}));
  port_ = waitForPortFile(dir_ / "port", *process_);
}

}  // namespace Quillmoran::test
