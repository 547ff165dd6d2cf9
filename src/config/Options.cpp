/*
 * Each accessor takes the record's mutex for the one field it touches and copies the value in or
 * out under that lock, so another thread sees either the old or the new value, never a torn one.
 * The two macros write the getter and setter pairs: plain values go by value, texts by const
 * reference. The file path and the load status are guarded by the same mutex.
 */
#include "config/Options.h"

namespace Quillmoran {

// Type is passed and returned by value, which fits only the bool and integer fields; texts use the
// macro below.
#define QM_OPTION_ACCESSORS(Type, Getter, Setter, field) \
  Type Options::Getter() const {                          \
    std::lock_guard lock(mutex_);                         \
    return field;                                         \
  }                                                       \
  void Options::Setter(Type value) {                      \
    std::lock_guard lock(mutex_);                         \
    field = value;                                        \
  }

QM_OPTION_ACCESSORS(bool, isProxyEnabled, setProxyEnabled, proxyEnabled_)
QM_OPTION_ACCESSORS(int16_t, getProxyType, setProxyType, proxyType_)
QM_OPTION_ACCESSORS(int32_t, getProxyPort, setProxyPort, proxyPort_)
QM_OPTION_ACCESSORS(int32_t, getGlobalDownloadRate, setGlobalDownloadRate, globalDownloadRate_)
QM_OPTION_ACCESSORS(int32_t, getGlobalUploadRate, setGlobalUploadRate, globalUploadRate_)
QM_OPTION_ACCESSORS(int32_t, getP2pDownloadRate, setP2pDownloadRate, p2pDownloadRate_)
QM_OPTION_ACCESSORS(int32_t, getP2pUploadRate, setP2pUploadRate, p2pUploadRate_)
#undef QM_OPTION_ACCESSORS

#define QM_TEXT_OPTION_ACCESSORS(Getter, Setter, field) \
  std::string Options::Getter() const {                  \
    std::lock_guard lock(mutex_);                        \
    return field;                                        \
  }                                                      \
  void Options::Setter(const std::string& value) {       \
    std::lock_guard lock(mutex_);                        \
    field = value;                                       \
  }

QM_TEXT_OPTION_ACCESSORS(getProxyUrl, setProxyUrl, proxyUrl_)
QM_TEXT_OPTION_ACCESSORS(getProxyLogin, setProxyLogin, proxyLogin_)
QM_TEXT_OPTION_ACCESSORS(getProxyPassword, setProxyPassword, proxyPassword_)
#undef QM_TEXT_OPTION_ACCESSORS

void Options::setFilePath(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  filePath_ = path;
}

// Returns a copy taken under the lock, so the path stays valid even if a setter runs right after.
std::filesystem::path Options::getFilePath() const {
  std::lock_guard lock(mutex_);
  return filePath_;
}

// The status and the reason are read under one lock, so both come from the same load even while
// another thread reloads.
Options::FileStatus Options::getFileStatus(std::string* problem) const {
  std::lock_guard lock(mutex_);
  if (problem != nullptr) *problem = fileProblem_;
  return fileStatus_;
}

// load() and save() live in OptionsFile.cpp.

}  // namespace Quillmoran
