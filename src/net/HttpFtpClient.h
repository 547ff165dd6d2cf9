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

  // A transfer that receives less than one byte per second for this long
  // ends as a failure (result 28). 60 s unless changed.
  static void setStallTimeout(std::chrono::seconds timeout);

  // The libcurl proxy type for one of the options' proxy type codes; -1
  // when the code names no type (libcurl's default then applies).
  static long proxyTypeFor(int16_t proxyType, const std::string& proxyAddress);

 private:
  // Runs the transfer into whichever stream is given (closing the file);
  // posts nothing: the callers post the result once their own clean-up is done.
  int transfer(const std::string& url, std::ofstream* file, std::ostream* memory,
               int32_t downloadId, int64_t resumeFrom, EventHandler* handler);
  void configure(void* handle, const std::string& url, std::ostream* output, int64_t resumeFrom,
                 char* errorBuffer);
  void configureProxy(void* handle, const char* errorBuffer);
  void postResult(int result);

  static size_t onWrite(char* data, size_t size, size_t count, void* stream);
  static int onProgress(void* client, double total, double received, double uploadTotal,
                        double uploaded);
  static size_t onHeader(char* data, size_t size, size_t count, void* unused);

  std::chrono::microseconds progressInterval{500000};
  std::chrono::system_clock::time_point lastProgress;
  EventHandler* handler = nullptr;
  int32_t downloadId = -1;
  const std::atomic<bool>* abortFlag_ = nullptr;
  long responseCode_ = 0;  // of the last transfer's final response
};

// `url` with any user name and password replaced by "***", for the log.
std::string maskUrlCredentials(const std::string& url);

}  // namespace Quillmoran
