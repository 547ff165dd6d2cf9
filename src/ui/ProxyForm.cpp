/*
 * Moves the proxy settings between the Options singleton and a ProxyForm value, and checks the
 * text typed into each field. load reads every field from the options record, and store writes
 * them all back. The parse and check helpers turn typed text into a type number, a port or an
 * accepted host before anything reaches the form.
 */
#include "ui/ProxyForm.h"

#include <arpa/inet.h>

#include <cctype>

#include "config/Options.h"

namespace Quillmoran {

ProxyForm ProxyForm::load() {
  const Options* options = Options::getInstance();
  ProxyForm form;
  form.enabled = options->isProxyEnabled();
  const int16_t type = options->getProxyType();
  // A stored type of 0 or 7 becomes 1, so the form always opens on one of the three names that
  // proxyTypeName knows.
  form.type = type >= 1 && type <= 3 ? type : 1;
  form.host = options->getProxyUrl();
  form.port = options->getProxyPort();
  form.login = options->getProxyLogin();
  form.password = options->getProxyPassword();
  return form;
}

void ProxyForm::store() const {
  Options* options = Options::getInstance();
  options->setProxyEnabled(enabled);
  options->setProxyType(type);
  options->setProxyUrl(host);
  options->setProxyPort(port);
  options->setProxyLogin(login);
  options->setProxyPassword(password);
}

const char* proxyTypeName(int16_t type) {
  switch (type) {
    case 2: return "SOCKS4";
    case 3: return "SOCKS5";
    default: return "HTTP";
  }
}

bool parseProxyType(std::string_view text, int16_t& type) {
  std::string upper;
  // Each byte goes through unsigned char before toupper, so bytes above 127 are never passed as
  // negative values; "socks5" then matches "SOCKS5".
  for (const char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "HTTP" || upper == "1") {
    type = 1;
  } else if (upper == "SOCKS4" || upper == "SOCKS4A" || upper == "2") {
    type = 2;
  } else if (upper == "SOCKS5" || upper == "3") {
    type = 3;
  } else {
    return false;
  }
  return true;
}

bool parsePort(std::string_view text, int32_t& port) {
  // Five digits cap the value at 99999, far inside int32_t, so the loop cannot overflow; "8080"
  // builds 8, 80, 808, 8080.
  if (text.size() > 5) return false;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The port is written only after every character has passed, so a rejected text leaves the
  // caller's value as it was.
  port = value;
  return true;
}

bool isValidProxyHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  const std::string text(host);
  in6_addr address6{};
  // Any colon means IPv6, and inet_pton must accept the whole text, so "::1" passes and
  // "proxy:8080" fails.
  if (text.find(':') != std::string::npos) return ::inet_pton(AF_INET6, text.c_str(), &address6) == 1;
  // Names and dotted IPv4 addresses: labels of letters, digits and '-', not
  // starting or ending with '-', joined by single dots.
  size_t labelStart = 0;
  // The loop runs one step past the end, so the last label is checked as if a dot followed it;
  // "a.b-" reaches i == 4 with the label "b-" and is rejected.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (!std::isalnum(c) && c != '-') return false;
      continue;
    }
    const size_t length = i - labelStart;
    // An empty label catches a leading, trailing or doubled dot (".a", "a.", "a..b"); a dotted
    // IPv4 address passes as four labels of digits.
    if (length == 0 || length > 63 || text[labelStart] == '-' || text[i - 1] == '-') return false;
    labelStart = i + 1;
  }
  return true;
}

}  // namespace Quillmoran
