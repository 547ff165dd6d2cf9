#pragma once

// The proxy settings as the options forms edit them, with the checks of
// their fields. Shared by the interfaces; the options record is read when a
// form opens and written when it is confirmed.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quillmoran {

struct ProxyForm {
  bool enabled = false;
  int16_t type = 1;  // 1 HTTP, 2 SOCKS4A, 3 SOCKS5
  std::string host;
  int32_t port = 0;
  std::string login;
  std::string password;

  // From the options record; a stored type outside 1 to 3 shows as HTTP.
  static ProxyForm load();
  // Into the options record (memory only: the core saves it on
  // EVENT_OPTIONS_SAVED).
  void store() const;
};

// "HTTP", "SOCKS4" or "SOCKS5": the names the forms show (SOCKS4 stands for
// SOCKS4A).
const char* proxyTypeName(int16_t type);
// A name of the forms (any case, "SOCKS4A" too) or the number 1 to 3.
bool parseProxyType(std::string_view text, int16_t& type);
// At most five decimal digits; the empty text is port 0.
bool parsePort(std::string_view text, int32_t& port);
// A host name (letters, digits, '-' and '.'), an IPv4 or an IPv6 address.
bool isValidProxyHost(std::string_view host);

}  // namespace Quillmoran
