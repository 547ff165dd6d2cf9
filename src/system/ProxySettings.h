#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Quillmoran {

// The proxy the user configured for the whole system: an on/off switch and a
// server text, either one "host:port" entry used for every scheme or a list
// such as "http=host:3128;socks=host:1080".
struct SystemProxySettings {
  bool enabled = false;
  std::string server;
};

// The proxy for one scheme; an empty host and port 0 mean no proxy.
struct ProxyAddress {
  std::string host;
  int32_t port = 0;
};

// Reads the settings afresh. On Linux they come from the environment:
// http_proxy, https_proxy and ftp_proxy (or their upper-case forms) give the
// entries for http, https and ftp, and all_proxy with a SOCKS scheme gives
// the entry for socks; the others must name a plain HTTP proxy (no scheme, or
// http://). The switch is on when any entry exists. Never fails: a malformed
// or unusable variable is logged (by name only, never its value, which may
// hold credentials) and left out.
SystemProxySettings getProxySettings();

// Same, with the variables looked up through `lookup` (null when unset).
SystemProxySettings proxySettingsFromEnvironment(
    const std::function<const char*(const char*)>& lookup);

// The proxy for `scheme` in the current system settings.
ProxyAddress getProxy(const std::string& scheme);
ProxyAddress getHttpProxy();
ProxyAddress getSocksProxy();

// The proxy for `scheme` in a server text, wherever the text came from.
ProxyAddress findProxy(std::string_view server, std::string_view scheme);

}  // namespace Quillmoran
