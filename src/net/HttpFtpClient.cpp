// The double-valued progress callback is deprecated in favour of the 64-bit
// one, but both report the same figures and the events carry doubles anyway.
#define CURL_DISABLE_DEPRECATION 1

#include "net/HttpFtpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "base/EventHandler.h"
#include "base/Log.h"
#include "config/Options.h"

namespace Quillmoran {

namespace fs = std::filesystem;

namespace {

constexpr long kConnectTimeoutMs = 5000;
// libcurl follows redirects without end by default; a loop must not hang
// the launcher.
constexpr long kMaxRedirects = 30;
constexpr const char* kAllowedProtocols = "http,https,ftp,ftps";
constexpr long kReceiveBufferSize = 512 * 1024;

std::mutex settingsMutex;
fs::path caBundle;  // guarded by settingsMutex
std::atomic<long> stallSeconds{60};
// A trickle just above the stall speed must not hold a file transfer, or the
// descriptor fetch on the core's thread, for ever. A file transfer that hits
// its deadline loses nothing: the retry resumes it.
std::atomic<long> fileDeadlineSeconds{24 * 60 * 60};
std::atomic<long> memoryDeadlineSeconds{120};

int detailFor(int result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: return 1;
    case CURLE_HTTP_RETURNED_ERROR: return 2;
    case CURLE_COULDNT_CONNECT: return 3;
    case CURLE_GOT_NOTHING: return 4;
    case CURLE_WRITE_ERROR: return 5;
    default: return 6;
  }
}

bool isIpv6Address(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// "[::1]" is an address written the way URLs write it, not a host name.
std::string withoutBrackets(const std::string& address) {
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

bool isNumericAddress(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  const std::string address = withoutBrackets(text);
  return ::inet_pton(AF_INET, address.c_str(), buffer) == 1 || isIpv6Address(address);
}

const char* proxySchemeFor(long curlProxyType) {
  switch (curlProxyType) {
    case CURLPROXY_SOCKS4A: return "socks4a";
    case CURLPROXY_SOCKS5: return "socks5";
    case CURLPROXY_SOCKS5_HOSTNAME: return "socks5h";
    default: return "http";
  }
}

std::string urlEscaped(void* handle, const std::string& text) {
  char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) return {};
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool hasPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const bool found = curl_url_get(url, part, &text, 0) == CURLUE_OK;
  curl_free(text);
  return found;
}

// `url` with its login parts replaced, as libcurl itself reads the URL; no
// value when libcurl cannot read it.
std::optional<std::string> maskedByLibcurl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (!hasPart(parsed.get(), CURLUPART_USER) && !hasPart(parsed.get(), CURLUPART_PASSWORD) &&
      !hasPart(parsed.get(), CURLUPART_OPTIONS)) {
    return url;
  }
  char* masked = nullptr;
  if (curl_url_set(parsed.get(), CURLUPART_USER, "***", 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_URL, &masked, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string result(masked);
  curl_free(masked);
  return result;
}

}  // namespace

std::string maskUrlCredentials(const std::string& url) {
  if (std::optional<std::string> masked = maskedByLibcurl(url)) return *masked;
  // Unreadable ("p#ss" in a password cuts the host short): everything up to
  // the last "@" may be a secret.
  const size_t scheme = url.find("://");
  const size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = url.rfind('@');
  if (at == std::string::npos || at < authorityStart) return url;
  return url.substr(0, authorityStart) + "***" + url.substr(at);
}

void HttpFtpClient::setCaBundle(const fs::path& path) {
  std::lock_guard lock(settingsMutex);
  caBundle = path;
}

fs::path HttpFtpClient::getCaBundle() {
  std::lock_guard lock(settingsMutex);
  return caBundle;
}

void HttpFtpClient::setStallTimeout(std::chrono::seconds timeout) {
  stallSeconds = static_cast<long>(timeout.count());
}

void HttpFtpClient::setDeadlines(std::chrono::seconds file, std::chrono::seconds memory) {
  fileDeadlineSeconds = static_cast<long>(file.count());
  memoryDeadlineSeconds = static_cast<long>(memory.count());
}

long HttpFtpClient::proxyTypeFor(int16_t proxyType, const std::string& proxyAddress) {
  switch (proxyType) {
    case PROXY_HTTP: return CURLPROXY_HTTP;
    case PROXY_SOCKS4A: return CURLPROXY_SOCKS4A;
    // A numeric address leaves name resolution to us; a host name suggests
    // a network where only the proxy can resolve names.
    case PROXY_SOCKS5:
      return isNumericAddress(proxyAddress) ? CURLPROXY_SOCKS5 : CURLPROXY_SOCKS5_HOSTNAME;
    default: return -1;
  }
}

std::string HttpFtpClient::proxyHostFor(const std::string& proxyAddress) {
  return isIpv6Address(proxyAddress) ? "[" + proxyAddress + "]" : proxyAddress;
}

int HttpFtpClient::get(const std::string& url, const fs::path& outputPath, int32_t downloadId,
                       int64_t resumeFrom, EventHandler* handler) {
  this->handler = handler;
  this->downloadId = downloadId;
  if (outputPath.has_parent_path()) {
    const fs::path parent = outputPath.parent_path();
    try {
      if (!fs::exists(parent)) fs::create_directory(parent);
      if (!fs::is_directory(parent)) {
        LOG(Error, "Unable to open outputfile %s for HttpFtpClient::get : %s is not a valid directory",
            outputPath.c_str(), parent.c_str());
      }
    } catch (const fs::filesystem_error& error) {
      LOG(Error, "Unable to open outputfile %s for HttpFtpClient::get : %s", outputPath.c_str(),
          error.what());
    }
  }

  std::ofstream file(outputPath, resumeFrom > 0 ? std::ios::binary | std::ios::app
                                                : std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    // The download manager waits for a result event of every worker it
    // started, so this failure is reported like any other.
    postResult(CURLE_WRITE_ERROR);
    return CURLE_WRITE_ERROR;
  }
  int result = transfer(url, &file, nullptr, downloadId, resumeFrom, handler);
  // 416: nothing lies past our partial file, which was judged wrong when the
  // resume was chosen, so its bytes are damaged.
  const bool rangeRefused = result == CURLE_HTTP_RETURNED_ERROR && responseCode_ == 416;
  if (resumeFrom > 0 && (result == CURLE_RANGE_ERROR || result == CURLE_BAD_DOWNLOAD_RESUME ||
                         result == CURLE_FTP_COULDNT_USE_REST || rangeRefused)) {
    // A server that cannot continue a file would fail every later resume of
    // it too: without the partial content the next try is a whole transfer.
    LOG(Warn, "Server cannot resume %s, the partial file %s is emptied",
        maskUrlCredentials(url).c_str(), outputPath.c_str());
    std::error_code ignored;
    fs::resize_file(outputPath, 0, ignored);
  }
  postResult(result);
  return result;
}

int HttpFtpClient::getString(const std::string& url, int32_t downloadId, EventHandler* handler,
                             std::string& output) {
  this->handler = handler;
  this->downloadId = downloadId;
  std::ostringstream memory(std::ios::out | std::ios::binary);
  const int result = transfer(url, nullptr, &memory, downloadId, 0, handler);
  output = memory.str();
  postResult(result);
  return result;
}

int HttpFtpClient::transfer(const std::string& url, std::ofstream* file, std::ostream* memory,
                            int32_t downloadId, int64_t resumeFrom, EventHandler* handler) {
  const std::string loggedUrl = maskUrlCredentials(url);
  LOG(Info, "On telecharge %s", loggedUrl.c_str());
  char errorBuffer[CURL_ERROR_SIZE];
  std::memset(errorBuffer, 0, sizeof errorBuffer);
  progressInterval = std::chrono::milliseconds(500);
  lastProgress = std::chrono::system_clock::now();
  this->handler = handler;
  this->downloadId = downloadId;

  CURL* handle = curl_easy_init();
  if (handle == nullptr) return CURLE_FAILED_INIT;

  std::ostream* output = file != nullptr ? static_cast<std::ostream*>(file) : memory;
  handle_ = handle;
  output_ = output;
  resumeFrom_ = resumeFrom;
  sizeLimit_ = memory != nullptr ? kMaxStringSize : 0;
  received_ = 0;
  resumeChecked_ = resumeRefused_ = sizeExceeded_ = false;
  toFile_ = file != nullptr;
  pending_.clear();
  pendingTarget_ = kWriteUnit - static_cast<size_t>(resumeFrom % kWriteUnit);
  configure(handle, url, resumeFrom, errorBuffer);

  int result;
  try {
    result = curl_easy_perform(handle);
  } catch (...) {
    LOG(Error, "Une erreur non reconnue est apparue dans CURL");
    result = CURLE_GOT_NOTHING;
  }
  if (resumeRefused_ ||
      (result == CURLE_OK && resumeFrom > 0 && !resumeChecked_ && !resumeHonoured())) {
    result = CURLE_RANGE_ERROR;
  } else if (sizeExceeded_) {
    LOG(Warn, "The answer of %s is larger than %zu bytes", loggedUrl.c_str(), sizeLimit_);
    result = CURLE_FILESIZE_EXCEEDED;
  }
  responseCode_ = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode_);
  curl_easy_cleanup(handle);
  handle_ = nullptr;
  output_ = nullptr;

  try {
    // What arrived is kept, also after a failure: a resume continues it.
    output->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    output->flush();
    if (file != nullptr) file->close();
  } catch (...) {
    LOG(Warn, "Unable to flush and close stream");
  }
  // Bytes that never reached the disk make a damaged file, not a download.
  if (result == CURLE_OK && output->fail()) result = CURLE_WRITE_ERROR;

  if (result == CURLE_COULDNT_RESOLVE_HOST) {
    LOG(Warn, "Le DNS ne peut pas résoudre le nom d'hote : %s", loggedUrl.c_str());
  } else if (result == CURLE_COULDNT_CONNECT) {
    LOG(Warn, "Timeout sur l'adresse, proxy mal défini : %s", loggedUrl.c_str());
  }
  return result;
}

#define QM_SET(option, value, ...)                                          \
  do {                                                                      \
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {              \
      LOG(Warn, __VA_ARGS__, errorBuffer);                                  \
    }                                                                       \
  } while (false)

void HttpFtpClient::configureProxy(void* handle, const char* errorBuffer) {
  Options* options = Options::getInstance();
  bool useProxy = options->isProxyEnabled();
  std::string address;
  int32_t port = 0;
  if (useProxy) {
    address = options->getProxyUrl();
    port = options->getProxyPort();
    useProxy = !address.empty() && port != 0;
  }
  if (!useProxy) {
    // Without an explicit empty proxy, libcurl would take one from
    // http_proxy and friends: "no proxy" must mean a direct connection.
    QM_SET(CURLOPT_PROXY, "", "Unable to set CURLOPT_PROXY : [%s]");
    return;
  }
  const std::string login = options->getProxyLogin();
  const std::string password = options->getProxyPassword();
  const int16_t type = options->getProxyType();

  const long curlType = proxyTypeFor(type, address);
  const bool withCredentials = !login.empty() && !password.empty();

  QM_SET(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY),
         "Unable to set CURLOPT_PROXYAUTH : [%s]");
  std::string proxy = proxyHostFor(address);
  if (withCredentials) {
    // The login and password travel escaped inside the proxy's URL, which
    // libcurl decodes exactly once per request. Given through the login
    // options instead, they would be split at the first ":" (combined) or
    // decoded again for every request of a transfer (apart: after a 407 or
    // a redirect "%2541" has become "A"), so "%41" or ":" would not reach
    // the proxy as typed.
    proxy = std::string(proxySchemeFor(curlType)) + "://" + urlEscaped(handle, login) + ":" +
            urlEscaped(handle, password) + "@" + proxy;
  }
  QM_SET(CURLOPT_PROXY, proxy.c_str(), "Unable to set CURLOPT_PROXY : [%s]");
  // Every transfer goes through the configured proxy; a no_proxy variable
  // of the environment must not quietly exempt hosts from it.
  QM_SET(CURLOPT_NOPROXY, "", "Unable to set CURLOPT_NOPROXY : [%s]");
  QM_SET(CURLOPT_PROXYPORT, static_cast<long>(port), "Unable to set CURLOPT_PROXYPORT : [%s]");
  if (!withCredentials) {
    QM_SET(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL),
           "Unable to set CURLOPT_NETRC : [%s]");
  }
  switch (curlType) {
    case CURLPROXY_HTTP:
      QM_SET(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP),
             "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_HTTP : [%s]");
      break;
    case CURLPROXY_SOCKS4A:
      QM_SET(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4A),
             "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS4A : [%s]");
      break;
    case CURLPROXY_SOCKS5:
      QM_SET(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5),
             "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5 : [%s]");
      break;
    case CURLPROXY_SOCKS5_HOSTNAME:
      QM_SET(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME),
             "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5_HOSTNAME : [%s]");
      break;
    default: break;
  }
}

void HttpFtpClient::configure(void* handle, const std::string& url, int64_t resumeFrom,
                              char* errorBuffer) {
  if (curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK) {
    LOG(Warn, "Unable to set error Buffer");
  }
  configureProxy(handle, errorBuffer);
  QM_SET(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs, "Failed to set CURLOPT_TIMEOUT_MS [%s]");
  // A peer that accepts and then sends nothing, or next to nothing, must end
  // in a failure, not in a launcher that waits for ever.
  QM_SET(CURLOPT_LOW_SPEED_LIMIT, kStallSpeed, "Failed to set CURLOPT_LOW_SPEED_LIMIT [%s]");
  QM_SET(CURLOPT_LOW_SPEED_TIME, stallSeconds.load(), "Failed to set CURLOPT_LOW_SPEED_TIME [%s]");
  // The speed check sleeps while an FTP server keeps us waiting for an answer.
  QM_SET(CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds.load(),
         "Failed to set CURLOPT_SERVER_RESPONSE_TIMEOUT [%s]");
  const long deadline = sizeLimit_ != 0 ? memoryDeadlineSeconds.load() : fileDeadlineSeconds.load();
  QM_SET(CURLOPT_TIMEOUT_MS, deadline * 1000, "Failed to set CURLOPT_TIMEOUT_MS [%s]");
  if (sizeLimit_ != 0) {
    // Refused at once when the server announces more.
    QM_SET(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sizeLimit_),
           "Failed to set CURLOPT_MAXFILESIZE_LARGE [%s]");
  }
  QM_SET(CURLOPT_FOLLOWLOCATION, 1L, "Failed to set CURLOPT_FOLLOWLOCATION [%s]");
  QM_SET(CURLOPT_MAXREDIRS, kMaxRedirects, "Failed to set CURLOPT_MAXREDIRS [%s]");
  QM_SET(CURLOPT_USERAGENT, "UserAgent", "Failed to set CURLOPT_USERAGENT [%s]");
  QM_SET(CURLOPT_AUTOREFERER, 1L, "Failed to set CURLOPT_AUTOREFERER [%s]");
  QM_SET(CURLOPT_HTTPGET, 1L, "Failed to set CURLOPT_HTTPGET [%s]");
  QM_SET(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom),
         "Failed to set CURLOPT_RESUME_FROM  [%s]");
  QM_SET(CURLOPT_HEADERFUNCTION, &HttpFtpClient::onHeader,
         "Failed to set CURLOPT_HEADERFUNCTION [%s]");
  QM_SET(CURLOPT_WRITEFUNCTION, &HttpFtpClient::onWrite,
         "Failed to set CURLOPT_WRITEFUNCTION [%s]");
  QM_SET(CURLOPT_WRITEDATA, static_cast<void*>(this), "Failed to set CURLOPT_WRITEDATA [%s]");
  // Large packages: fewer, larger reads than libcurl's 16 KiB.
  QM_SET(CURLOPT_BUFFERSIZE, kReceiveBufferSize, "Failed to set CURLOPT_BUFFERSIZE [%s]");
  QM_SET(CURLOPT_FAILONERROR, 1L, "Failed to set CURLOPT_FAILONERROR [%s]");
  QM_SET(CURLOPT_URL, url.c_str(), "Failed to set CURLOPT_URL [%s]");
  // Neither the URL nor a redirect may lead to a scheme other than these.
  QM_SET(CURLOPT_PROTOCOLS_STR, kAllowedProtocols, "Failed to set CURLOPT_PROTOCOLS_STR [%s]");
  QM_SET(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols,
         "Failed to set CURLOPT_REDIR_PROTOCOLS_STR [%s]");
  // Peer and host verification stay libcurl's default (on); only the set
  // of trusted authorities can change.
  const fs::path authorities = getCaBundle();
  if (!authorities.empty()) {
    QM_SET(CURLOPT_CAINFO, authorities.c_str(), "Failed to set CURLOPT_CAINFO [%s]");
  }
  QM_SET(CURLOPT_NOPROGRESS, 0L, "Failed to set CURLOPT_NOPROGRESS [%s]");
  QM_SET(CURLOPT_PROGRESSFUNCTION, &HttpFtpClient::onProgress,
         "Failed to set CURLOPT_PROGRESSFUNCTION [%s]");
  QM_SET(CURLOPT_PROGRESSDATA, static_cast<void*>(this), "Failed to set CURLOPT_PROGRESSDATA [%s]");
}

#undef QM_SET

void HttpFtpClient::postResult(int result) {
  if (handler == nullptr) return;
  if (result == CURLE_OK) {
    handler->postEvent(makeEvent<EventInteger>(EVENT_TRANSFER_DONE, downloadId));
    return;
  }
  handler->postEvent(makeEvent<EventError>(EVENT_TRANSFER_ERROR, ErrorContainer(2, 1, detailFor(result))));
  handler->postEvent(makeEvent<EventInteger>(EVENT_TRANSFER_FAILED, downloadId));
}

bool HttpFtpClient::resumeHonoured() const {
  char* scheme = nullptr;
  curl_easy_getinfo(handle_, CURLINFO_SCHEME, &scheme);
  if (scheme == nullptr || (::strcasecmp(scheme, "http") != 0 && ::strcasecmp(scheme, "https") != 0)) {
    return true;  // FTP refuses a REST it cannot honour
  }
  long code = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
  curl_header* range = nullptr;
  if (code != 206 ||
      curl_easy_header(handle_, "Content-Range", 0, CURLH_HEADER, -1, &range) != CURLHE_OK) {
    return false;
  }
  // "bytes FIRST-LAST/LENGTH"
  const char* text = range->value;
  if (::strncasecmp(text, "bytes", 5) != 0) return false;
  text += 5;
  while (*text == ' ') ++text;
  const char* end = text + std::strlen(text);
  int64_t first = -1;
  const auto [next, error] = std::from_chars(text, end, first);
  return error == std::errc() && next != end && *next == '-' && first == resumeFrom_;
}

size_t HttpFtpClient::onWrite(char* data, size_t size, size_t count, void* user) {
  auto* client = static_cast<HttpFtpClient*>(user);
  const size_t bytes = size * count;
  if (client == nullptr || client->output_ == nullptr) return 0;
  if (client->resumeFrom_ > 0 && !client->resumeChecked_) {
    client->resumeChecked_ = true;
    // Appending a body that does not start where the file ends would make
    // a file that grows on every try.
    if (!client->resumeHonoured()) {
      client->resumeRefused_ = true;
      return 0;
    }
  }
  if (client->sizeLimit_ != 0 && bytes > client->sizeLimit_ - client->received_) {
    client->sizeExceeded_ = true;
    return 0;
  }
  client->received_ += bytes;
  // A disk that refuses the bytes ends the transfer: a file with a hole in
  // it must not be reported as downloaded.
  if (client->toFile_) return client->writeToFile(data, bytes) ? bytes : 0;
  client->output_->write(data, static_cast<std::streamsize>(bytes));
  return client->output_->fail() ? 0 : bytes;
}

bool HttpFtpClient::writeToFile(const char* data, size_t size) {
  // Whole units only, each starting on a unit boundary of the file: a write
  // that ends inside a page makes the kernel clear the rest of that page
  // first, which cost a tenth of the CPU time of a download. What is left over
  // waits for the next bytes (or the end of the transfer).
  if (!pending_.empty() || pendingTarget_ != kWriteUnit || size < kWriteUnit) {
    const size_t taken = std::min(size, pendingTarget_ - pending_.size());
    pending_.append(data, taken);
    data += taken;
    size -= taken;
    if (pending_.size() < pendingTarget_) return true;
    output_->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    pendingTarget_ = kWriteUnit;
    if (output_->fail()) return false;
  }
  const size_t whole = size - size % kWriteUnit;
  if (whole > 0) output_->write(data, static_cast<std::streamsize>(whole));
  pending_.assign(data + whole, size - whole);
  return !output_->fail();
}

int HttpFtpClient::onProgress(void* data, double total, double received, double, double) {
  auto* client = static_cast<HttpFtpClient*>(data);
  if (client == nullptr) return 0;
  // Asking libcurl to abort is how a shutdown ends a running transfer.
  if (client->abortFlag_ != nullptr && client->abortFlag_->load()) return 1;
  if (client->handler == nullptr) return 0;
  const auto now = std::chrono::system_clock::now();
  if (now - client->lastProgress < client->progressInterval) return 0;
  client->lastProgress = now;
  const auto intervalMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(client->progressInterval).count();
  client->handler->postEvent(makeEvent<EventDownloadStepProgress>(
      total, received, static_cast<int32_t>(intervalMs), client->downloadId));
  return 0;
}

size_t HttpFtpClient::onHeader(char* data, size_t size, size_t count, void*) {
  static const std::regex contentLength("Content-Length: ([0-9]+)");
  const std::string line(data, size * count);
  std::smatch match;
  if (std::regex_search(line, match, contentLength)) {
    LOG(Warn, "En-tete recupérée : <%s>", match[1].str().c_str());
  }
  return size * count;
}

}  // namespace Quillmoran
