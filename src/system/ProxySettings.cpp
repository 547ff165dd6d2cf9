#include "system/ProxySettings.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "base/Log.h"

namespace Quillmoran {

namespace {

struct ProxyVariable {
  const char* scheme;  // the entry it gives in the server text
  const char* lowerName;
  const char* upperName;
};

constexpr ProxyVariable kProxyVariables[] = {
    {"http", "http_proxy", "HTTP_PROXY"},
    {"https", "https_proxy", "HTTPS_PROXY"},
    {"ftp", "ftp_proxy", "FTP_PROXY"},
    {"socks", "all_proxy", "ALL_PROXY"},
};

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string lowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool isSocksScheme(const std::string& scheme) {
  return scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
         scheme == "socks5h";
}

// Optional sign, then decimal digits filling the whole text, within int32.
bool parseSignedDecimal(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) result = -result;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(result);
  return true;
}

// Host and port of one proxy variable, which may be a bare "host:port" or a
// full URL ("http://user:secret@host:3128/"). Only host and port are kept:
// the server text has no room for the rest. Returns nothing, after a log line
// naming the variable (not its value, which may carry a password), when the
// value cannot be used.
std::optional<ProxyAddress> parseProxyVariable(const ProxyVariable& variable, const char* name,
                                               std::string_view value) {
  const bool socksEntry = std::string_view(variable.scheme) == "socks";
  value = trimmed(value);

  std::string scheme;
  const size_t separator = value.find("://");
  if (separator != std::string_view::npos) {
    scheme = lowerCase(value.substr(0, separator));
    value.remove_prefix(separator + 3);
  }
  if (socksEntry && !isSocksScheme(scheme)) {
    // all_proxy also serves tools that take any kind of proxy from it; only a
    // SOCKS proxy is meant for the socks entry.
    LOG(Info, "Variable d'environnement '%s' ignorée : ce n'est pas un proxy SOCKS", name);
    return std::nullopt;
  }
  // An https:// proxy (TLS to the proxy itself) cannot be written into the
  // server text, whose entries are plain HTTP proxies: as one it would never
  // answer.
  if (!socksEntry && !scheme.empty() && scheme != "http") {
    LOG(Error, "Erreur dans la variable d'environnement '%s' : ce n'est pas un proxy HTTP", name);
    return std::nullopt;
  }

  std::string_view authority = value.substr(0, value.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  if (!authority.empty() && authority.front() == '[') {
    // A bracketed IPv6 address cannot be written into the "host:port" form.
    LOG(Error, "Erreur dans la variable d'environnement '%s' : adresse IPv6 non prise en charge", name);
    return std::nullopt;
  }
  std::string_view host = authority;
  std::string_view portText;
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of(":;= \t") != std::string_view::npos) {
    LOG(Error, "Erreur dans la variable d'environnement '%s' : nom d'hôte invalide", name);
    return std::nullopt;
  }

  ProxyAddress address{std::string(host), 0};
  if (portText.empty()) {
    address.port = socksEntry ? 1080 : 80;
  } else {
    int32_t port = 0;
    const bool digitsOnly = portText.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly || !parseSignedDecimal(portText, port) || port < 1 || port > 65535) {
      LOG(Error, "Erreur dans la variable d'environnement '%s' : port invalide", name);
      return std::nullopt;
    }
    address.port = port;
  }
  return address;
}

// The address in R, the text after "scheme=" (or a lone entry): host up to
// the first colon found at index 1 or later, then a port filling the rest.
ProxyAddress addressFromEntry(std::string_view entry) {
  const size_t colon = entry.find(':', 1);
  if (colon == std::string_view::npos || colon + 1 == entry.size()) return {};
  int32_t port = 0;
  if (!parseSignedDecimal(entry.substr(colon + 1), port)) return {};
  return {std::string(entry.substr(0, colon)), port};
}

}  // namespace

SystemProxySettings proxySettingsFromEnvironment(
    const std::function<const char*(const char*)>& lookup) {
  SystemProxySettings settings;
  for (const ProxyVariable& variable : kProxyVariables) {
    const char* name = variable.lowerName;
    const char* value = lookup(name);
    if (value == nullptr || *value == '\0') {
      name = variable.upperName;
      value = lookup(name);
    }
    // No variable at all is the usual case: nothing to report.
    if (value == nullptr || *value == '\0') continue;
    const std::optional<ProxyAddress> address = parseProxyVariable(variable, name, value);
    if (!address) continue;
    if (!settings.server.empty()) settings.server += ';';
    settings.server += std::string(variable.scheme) + "=" + address->host + ":" +
                       std::to_string(address->port);
  }
  settings.enabled = !settings.server.empty();
  return settings;
}

SystemProxySettings getProxySettings() {
  return proxySettingsFromEnvironment([](const char* name) { return std::getenv(name); });
}

ProxyAddress findProxy(std::string_view server, std::string_view scheme) {
  if (server.empty()) return {};
  std::vector<std::string_view> entries;
  for (size_t start = 0;;) {
    const size_t end = server.find(';', start);
    entries.push_back(server.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::string_view entry : entries) {
    if (entry.size() > scheme.size() && entry.substr(0, scheme.size()) == scheme &&
        entry[scheme.size()] == '=') {
      const std::string_view rest = entry.substr(scheme.size() + 1);
      if (rest.empty()) return {};
      return addressFromEntry(rest);
    }
  }
  if (entries.size() == 1 && entries.front().find('=') == std::string_view::npos)
    return addressFromEntry(entries.front());
  return {};
}

ProxyAddress getProxy(const std::string& scheme) {
  return findProxy(getProxySettings().server, scheme);
}

ProxyAddress getHttpProxy() { return getProxy("http"); }

ProxyAddress getSocksProxy() { return getProxy("socks"); }

}  // namespace Quillmoran
