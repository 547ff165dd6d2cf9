#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace Quillmoran {

class EventHandler;

// One blocking transfer of one URL, into a file or into memory, through the
// proxy of the options record. Progress, success and failure go to the
// caller's handler as events; each call opens and frees its own handle, so
// one object serves one transfer at a time.
class HttpFtpClient {
 public:
  HttpFtpClient() = default;
  HttpFtpClient(const HttpFtpClient&) = delete;
  HttpFtpClient& operator=(const HttpFtpClient&) = delete;

  // Transfers `url` into `outputPath`: appended to from `resumeFrom` on when
  // it is greater than 0, truncated otherwise. Returns the libcurl result
  // (0 on success), 23 when the file cannot be opened, 2 without a handle.
  // With a handler, every call ends in exactly one EVENT_TRANSFER_DONE or one
  // EVENT_TRANSFER_ERROR + EVENT_TRANSFER_FAILED.
  int get(const std::string& url, const std::filesystem::path& outputPath, int32_t downloadId,
          int64_t resumeFrom, EventHandler* handler);
  // Transfers `url` into `output` (whatever arrived, also after a failure).
  // A body larger than kMaxStringSize ends the transfer as a failure
  // (result 63) with at most that much in `output`.
  int getString(const std::string& url, int32_t downloadId, EventHandler* handler,
                std::string& output);

  // A transfer in progress ends (as a failure) soon after `*flag` turns
  // true. Null: nothing can abort it.
  void setAbortFlag(const std::atomic<bool>* flag) { abortFlag_ = flag; }

  // Certificate authorities that HTTPS peers are checked against, for every
  // client of the process. Empty (the default): the system's store.
  // Verification itself cannot be turned off.
  static void setCaBundle(const std::filesystem::path& path);
  static std::filesystem::path getCaBundle();

  static constexpr size_t kMaxStringSize = 4 * 1024 * 1024;
  // Below this many bytes per second a transfer is stalled.
  static constexpr long kStallSpeed = 1024;

  // A transfer that receives less than kStallSpeed bytes per second for this
  // long, or an FTP server that takes this long to answer a command, ends
  // the transfer as a failure (result 28). 60 s unless changed.
  static void setStallTimeout(std::chrono::seconds timeout);
  // Whatever its speed, a transfer into a file (`get`) or into memory
  // (`getString`) that lasts longer than its deadline ends as a failure
  // (result 28). 24 h and 120 s unless changed.
  static void setDeadlines(std::chrono::seconds file, std::chrono::seconds memory);

  // The libcurl proxy type for one of the options' proxy type codes; -1
  // when the code names no type (libcurl's default then applies).
  static long proxyTypeFor(int16_t proxyType, const std::string& proxyAddress);
  // The proxy address as libcurl reads it: a bare IPv6 address in brackets.
  static std::string proxyHostFor(const std::string& proxyAddress);

 private:
  // Runs the transfer into whichever stream is given (closing the file);
  // posts nothing: the callers post the result once their own clean-up is done.
  int transfer(const std::string& url, std::ofstream* file, std::ostream* memory,
               int32_t downloadId, int64_t resumeFrom, EventHandler* handler);
  void configure(void* handle, const std::string& url, int64_t resumeFrom, char* errorBuffer);
  void configureProxy(void* handle, const char* errorBuffer);
  // Whether the answer continues the file at resumeFrom_ (libcurl lets an
  // HTTP answer that starts elsewhere through).
  bool resumeHonoured() const;
  void postResult(int result);

  static size_t onWrite(char* data, size_t size, size_t count, void* client);
  bool writeToFile(const char* data, size_t size);
  static int onProgress(void* client, double total, double received, double uploadTotal,
                        double uploaded);
  static size_t onHeader(char* data, size_t size, size_t count, void* unused);

  std::chrono::microseconds progressInterval{500000};
  std::chrono::system_clock::time_point lastProgress;
  EventHandler* handler = nullptr;
  int32_t downloadId = -1;
  const std::atomic<bool>* abortFlag_ = nullptr;
  long responseCode_ = 0;  // of the last transfer's final response

  // The transfer in progress, for the write callback.
  void* handle_ = nullptr;
  std::ostream* output_ = nullptr;
  int64_t resumeFrom_ = 0;
  size_t sizeLimit_ = 0;  // 0: none
  size_t received_ = 0;
  bool toFile_ = false;
  // Bytes for the file that do not fill a write unit yet. After a resume
  // the first unit is shorter, so that the next ones start on a boundary.
  static constexpr size_t kWriteUnit = 64 * 1024;
  std::string pending_;
  size_t pendingTarget_ = kWriteUnit;
  bool resumeChecked_ = false;
  bool resumeRefused_ = false;
  bool sizeExceeded_ = false;
};

// `url` with any user name and password replaced by "***", for the log.
std::string maskUrlCredentials(const std::string& url);

}  // namespace Quillmoran
