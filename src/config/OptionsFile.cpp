// Reading and writing the options file.

#include <pugixml.hpp>

#include <exception>
#include <limits>
#include <sstream>
#include <type_traits>

#include "base/Log.h"
#include "config/XmlFile.h"
#include "config/XmlText.h"
#include "config/Options.h"
#include "config/PasswordScrambler.h"
#include "platform/Platform.h"
#include "system/ProxySettings.h"

namespace Quillmoran {

namespace {

constexpr const char* kRootElement = "Config";
constexpr const char* kProxyEnabledElement = "proxy-enabled";
// Spelled without the final "l" in every file ever written: keep it so.
constexpr const char* kProxyUrlElement = "proxy-ur";
constexpr const char* kProxyPortElement = "proxy-port";
constexpr const char* kProxyLoginElement = "proxy-login";
constexpr const char* kProxyPasswordElement = "proxy-password";
constexpr const char* kProxyTypeElement = "proxy-type";

// The file holds the password in reversible form: only its owner may read it.
constexpr mode_t kOptionsFileMode = 0600;

bool convertText(const std::string& text, std::string& value) {
  value = text;
  return true;
}

bool convertText(const std::string& text, bool& value) {
  if (text == "1") {
    value = true;
  } else if (text == "0") {
    value = false;
  } else {
    return false;
  }
  return true;
}

// A decimal integer (optional sign) that fills the whole text and fits T.
template <typename T>
  requires std::is_integral_v<T>
bool convertText(const std::string& text, T& value) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  constexpr int64_t kMin = std::numeric_limits<T>::min();
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  int64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > kMax + 1) return false;
  }
  if (negative) result = -result;
  if (result < kMin || result > kMax) return false;
  value = static_cast<T>(result);
  return true;
}

// The value of `config`'s first child named `name`, or `fallback` when the
// element is missing, empty or does not convert.
template <typename T>
T readElementValue(const pugi::xml_node& config, const char* name, const T& fallback) {
  if (!config) return fallback;
  const pugi::xml_node element = config.child(name);
  if (!element) return fallback;
  const std::string text = elementText(element);
  if (text.empty()) return fallback;
  T value{};
  return convertText(text, value) ? value : fallback;
}

void appendTextElement(pugi::xml_node& parent, const char* name, const std::string& text) {
  parent.append_child(name).append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace

void Options::load() {
  std::lock_guard lock(mutex_);

  pugi::xml_document document;
  pugi::xml_node config;
  fileProblem_.clear();
  const XmlFileStatus loaded = loadXmlFile(filePath_, document, fileProblem_);
  if (loaded != XmlFileStatus::Loaded) {
    LOG(Info, "Unable to load XML file %s. Using default values", filePath_.c_str());
    fileStatus_ = loaded == XmlFileStatus::Missing ? FileStatus::Missing : FileStatus::Failed;
  } else {
    config = document.child(kRootElement);
    fileStatus_ = config ? FileStatus::Read : FileStatus::Failed;
    if (!config) {
      LOG(Info, "Malformed XML : root is not Config element. Using default values");
      fileProblem_ = "root is not Config element";
    }
  }

  // Whatever the file lacks comes from the system's proxy, so a first start
  // behind a configured proxy needs no setting. The settings are read once
  // here, so a malformed variable is reported once.
  const SystemProxySettings system = getProxySettings();
  ProxyAddress systemProxy = findProxy(system.server, "http");
  if (systemProxy.port == 0 || systemProxy.host.empty()) systemProxy = findProxy(system.server, "socks");

  proxyEnabled_ = readElementValue(config, kProxyEnabledElement, system.enabled);
  proxyUrl_ = readElementValue(config, kProxyUrlElement, systemProxy.host);
  proxyPort_ = readElementValue(config, kProxyPortElement, systemProxy.port);
  proxyLogin_ = readElementValue(config, kProxyLoginElement, std::string());
  proxyPassword_ = unscramblePassword(readElementValue(config, kProxyPasswordElement, std::string()));
  const int16_t type = readElementValue<int16_t>(config, kProxyTypeElement, PROXY_HTTP);
  proxyType_ = (type == PROXY_SOCKS4A || type == PROXY_SOCKS5) ? type : int16_t(PROXY_HTTP);

  // The rates are figures of the options dialog only; they never live in the file.
  globalDownloadRate_ = 40;
  globalUploadRate_ = 4;
  p2pDownloadRate_ = 40;
  p2pUploadRate_ = 4;
}

bool Options::save() {
  std::lock_guard lock(mutex_);
  // The rename below needs only the folder's permission: without this check
  // it would replace a link, or a file the user made read-only or unreadable
  // (whose proxy login would be lost), or someone else's file.
  if (!platform::mayReplaceFile(filePath_)) return false;

  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("utf-8");
  pugi::xml_node config = document.append_child(kRootElement);
  appendTextElement(config, kProxyEnabledElement, proxyEnabled_ ? "1" : "0");
  appendTextElement(config, kProxyUrlElement, proxyUrl_);
  appendTextElement(config, kProxyPortElement, std::to_string(proxyPort_));
  appendTextElement(config, kProxyLoginElement, proxyLogin_);
  appendTextElement(config, kProxyPasswordElement, scramblePassword(proxyPassword_));
  appendTextElement(config, kProxyTypeElement, std::to_string(proxyType_));

  std::ostringstream content;
  // Bytes go out as held: no conversion of the login or host name.
  document.save(content, "\t", pugi::format_default, pugi::encoding_utf8);

  // Written beside the old file and renamed over it: a crash or a full disk
  // during the save leaves the previous file whole.
  try {
    platform::writeFileAtomically(filePath_, content.str(), kOptionsFileMode);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace Quillmoran
