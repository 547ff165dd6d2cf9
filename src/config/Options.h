#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/Singleton.h"

namespace Quillmoran {

enum ProxyType : int16_t { PROXY_HTTP = 1, PROXY_SOCKS4A = 2, PROXY_SOCKS5 = 3 };

// The user's settings. Every accessor takes the record's lock for one field;
// load and save hold it for their whole run, so a transfer never reads a
// half-loaded record.
class Options : public Singleton<Options> {
 public:
  Options() = default;

  void setFilePath(const std::filesystem::path& path);
  std::filesystem::path getFilePath() const;

  // Never fails: whatever the file lacks comes from the system's proxy
  // settings or the defaults.
  void load();
  // Whether the file was written. An existing file is replaced only when it
  // is a regular file of the user's that they may read and write: never a
  // link, a read-only or unreadable file, or another user's file.
  bool save();

  // What the last load found: no file (a first start), a file it read, or
  // one it could not use (unreadable, not XML, no "Config" root), whose
  // settings a save would lose.
  enum class FileStatus { NotLoaded, Read, Missing, Failed };
  // `problem`, when given, gets the reason of Failed.
  FileStatus getFileStatus(std::string* problem = nullptr) const;

  bool isProxyEnabled() const;
  void setProxyEnabled(bool value);
  int16_t getProxyType() const;
  void setProxyType(int16_t value);
  std::string getProxyUrl() const;
  void setProxyUrl(const std::string& value);
  int32_t getProxyPort() const;
  void setProxyPort(int32_t value);
  std::string getProxyLogin() const;
  void setProxyLogin(const std::string& value);
  std::string getProxyPassword() const;
  void setProxyPassword(const std::string& value);
  int32_t getGlobalDownloadRate() const;
  void setGlobalDownloadRate(int32_t value);
  int32_t getGlobalUploadRate() const;
  void setGlobalUploadRate(int32_t value);
  int32_t getP2pDownloadRate() const;
  void setP2pDownloadRate(int32_t value);
  int32_t getP2pUploadRate() const;
  void setP2pUploadRate(int32_t value);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path filePath_;
  FileStatus fileStatus_ = FileStatus::NotLoaded;
  std::string fileProblem_;
  bool proxyEnabled_ = false;
  int16_t proxyType_ = PROXY_SOCKS5;
  std::string proxyUrl_;
  int32_t proxyPort_ = 0;
  std::string proxyLogin_;
  std::string proxyPassword_;  // in clear while in memory only
  int32_t globalDownloadRate_ = 0;
  int32_t globalUploadRate_ = 0;
  int32_t p2pDownloadRate_ = 0;
  int32_t p2pUploadRate_ = 0;
};

}  // namespace Quillmoran
