// Subcommands that read the program's configuration files as the launcher
// does: publishers check what they publish, and users without a desktop set
// the proxy. Output formats are fixed because scripts parse them.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string_view>

#include "ToolCommand.h"
#include "base/ErrorContainer.h"
#include "config/LocalGameConfig.h"
#include "config/Options.h"
#include "config/PatchConfig.h"
#include "config/PatchManifest.h"
#include "config/XmlFile.h"
#include "config/XmlText.h"
#include "platform/ReadOnlyFile.h"

namespace Quillmoran::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOptionsFile = "quillmoran.xml";
constexpr const char* kDefaultGameId = "harrowfell";

// Every value goes out as one line (or one tab-separated field): a value
// holding a line feed or a tab would print lines or fields of its own that
// the file never had. Such output is refused whole, before anything is
// printed.
bool printableOnOneLine(std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (hasControlCharacter(value)) {
      std::fprintf(stderr, "quillmoran-tool: a value holds a control character and cannot be printed\n");
      return false;
    }
  }
  return true;
}

bool isOption(const std::string& argument) { return argument.rfind("--", 0) == 0; }

int checkDescriptorCommand(const Arguments& arguments) {
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: quillmoran-tool check-descriptor FILE\n");
    return 2;
  }
  // Read the way the launcher's fetch reads it: a regular file, within the
  // same size cap.
  std::string text;
  platform::ReadOnlyFile file;
  if (!file.open(arguments[0]) || !file.readAll(text, kMaxXmlFileSize)) {
    std::fprintf(stderr, "Unable to read file '%s': %s\n", arguments[0].c_str(), file.errorText().c_str());
    return 1;
  }
  PatchConfig descriptor;
  if (!descriptor.parse(text)) {
    std::fprintf(stderr, "%s\n", descriptor.getLastError().c_str());
    return 1;
  }
  if (!printableOnOneLine({descriptor.getLauncherVersion(), descriptor.getLauncherUrl(),
                           descriptor.getGameVersion()}))
    return 1;
  for (const auto& file : descriptor.getFiles()) {
    for (const auto& path : file->paths) {
      if (!printableOnOneLine({path->path, path->crc})) return 1;
    }
  }
  std::printf("launcher-version: %s\n", descriptor.getLauncherVersion().c_str());
  std::printf("launcher-url: %s\n", descriptor.getLauncherUrl().c_str());
  std::printf("game-version: %s\n", descriptor.getGameVersion().c_str());
  for (const auto& file : descriptor.getFiles()) {
    std::printf("file: %s\n", file->type == FILE_PATCH ? "patch" : "full");
    for (const auto& path : file->paths)
      std::printf("  path: %s %s\n", path->path.c_str(), path->crc.c_str());
  }
  return 0;
}

int checkManifestCommand(const Arguments& arguments) {
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: quillmoran-tool check-manifest FILE\n");
    return 2;
  }
  try {
    const PatchManifest manifest(arguments[0]);
    for (const ManifestEntry& entry : manifest.getEntries()) {
      if (!printableOnOneLine({entry.action, entry.nameFrom, entry.nameTo})) return 1;
    }
    for (const ManifestEntry& entry : manifest.getEntries()) {
      std::printf("%s\t%s\t%s\t%08X\n", entry.action.c_str(), entry.nameFrom.c_str(),
                  entry.nameTo.c_str(), entry.crc);
    }
  } catch (const ErrorContainer& error) {
    std::fprintf(stderr, "error %s: %s\n", error.codeText().c_str(), error.text.c_str());
    return 1;
  }
  return 0;
}

int checkGamesCommand(const Arguments& arguments) {
  if (arguments.empty() || arguments.size() > 2) {
    std::fprintf(stderr, "usage: quillmoran-tool check-games FILE [GAMEID]\n");
    return 2;
  }
  LocalGameConfig games;
  if (!games.load(arguments[0], arguments.size() == 2 ? arguments[1] : kDefaultGameId)) {
    std::fprintf(stderr, "%s\n", games.getLastError().c_str());
    return 1;
  }
  if (!printableOnOneLine({games.getVersion(), games.getPath().native()})) return 1;
  std::printf("version: %s\n", games.getVersion().c_str());
  std::printf("path: %s\n", games.getPath().c_str());
  return 0;
}

// Loads the options file of `folder` the way the launcher does: from the
// folder as working directory (so its log lines land in the folder's log),
// with the system's proxy as fallback.
bool loadOptions(const std::string& folder, Options& options) {
  std::error_code error;
  fs::current_path(folder, error);
  if (error) {
    std::fprintf(stderr, "Unable to enter folder '%s': %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  options.setFilePath(kOptionsFile);
  options.load();
  return true;
}

int optionsCommand(const Arguments& arguments) {
  if (arguments.size() > 1 || (arguments.size() == 1 && isOption(arguments[0]))) {
    std::fprintf(stderr, "usage: quillmoran-tool options [FOLDER]\n");
    return 2;
  }
  Options options;
  if (!loadOptions(arguments.empty() ? "." : arguments[0], options)) return 1;
  if (!printableOnOneLine({options.getProxyUrl(), options.getProxyLogin()})) return 1;
  std::printf("proxy-enabled: %d\n", options.isProxyEnabled() ? 1 : 0);
  std::printf("proxy-type: %d\n", options.getProxyType());
  std::printf("proxy-host: %s\n", options.getProxyUrl().c_str());
  std::printf("proxy-port: %d\n", options.getProxyPort());
  std::printf("proxy-login: %s\n", options.getProxyLogin().c_str());
  // Whether a password is stored, never the password.
  std::printf("proxy-password: %s\n", options.getProxyPassword().empty() ? "empty" : "set");
  return 0;
}

constexpr const char* kSetProxyUsage =
    "usage: quillmoran-tool set-proxy [FOLDER] --type http|socks4a|socks5 --host H --port P "
    "[--login L] [--password-stdin]\n"
    "       quillmoran-tool set-proxy [FOLDER] --off\n";

int setProxyUsage(const char* problem) {
  std::fprintf(stderr, "quillmoran-tool set-proxy: %s\n%s", problem, kSetProxyUsage);
  return 2;
}

bool parseProxyType(const std::string& text, int16_t& type) {
  if (text == "http") {
    type = PROXY_HTTP;
  } else if (text == "socks4a") {
    type = PROXY_SOCKS4A;
  } else if (text == "socks5") {
    type = PROXY_SOCKS5;
  } else {
    return false;
  }
  return true;
}

bool parsePort(const std::string& text, int32_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(text);
  return port >= 1 && port <= 65535;
}

bool hasBlankOrControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7F) return true;
  }
  return false;
}

// The options file is read without the blanks around a value: a login that
// begins or ends with one would not read back as it was given.
bool isStorableLogin(const std::string& login) {
  return !hasControlCharacter(login) && (login.empty() || (login.front() != ' ' && login.back() != ' '));
}

// The password comes from standard input only: a command line is visible
// to every user of the machine. One final line end is not part of it.
std::string readPasswordFromInput() {
  std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (!password.empty() && password.back() == '\n') password.pop_back();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

int setProxyCommand(const Arguments& arguments) {
  size_t next = 0;
  std::string folder = ".";
  if (next < arguments.size() && !isOption(arguments[next])) folder = arguments[next++];

  bool off = false;
  bool readPassword = false;
  bool typeGiven = false;
  bool hostGiven = false;
  bool portGiven = false;
  int16_t type = PROXY_HTTP;
  std::string host;
  int32_t port = 0;
  std::string login;
  for (; next < arguments.size(); ++next) {
    const std::string& option = arguments[next];
    const bool hasValue = next + 1 < arguments.size();
    if (option == "--off") {
      off = true;
    } else if (option == "--password-stdin") {
      readPassword = true;
    } else if (option == "--type" && hasValue) {
      if (!parseProxyType(arguments[++next], type)) return setProxyUsage("unknown proxy type");
      typeGiven = true;
    } else if (option == "--host" && hasValue) {
      host = arguments[++next];
      if (host.empty() || hasBlankOrControl(host)) return setProxyUsage("invalid host");
      hostGiven = true;
    } else if (option == "--port" && hasValue) {
      if (!parsePort(arguments[++next], port)) return setProxyUsage("the port must be 1 to 65535");
      portGiven = true;
    } else if (option == "--login" && hasValue) {
      login = arguments[++next];
      if (!isStorableLogin(login))
        return setProxyUsage("the login cannot begin or end with a blank or hold a control character");
    } else if (option == "--password") {
      return setProxyUsage("the password is read from standard input (--password-stdin)");
    } else {
      return setProxyUsage(("unexpected argument '" + option + "'").c_str());
    }
  }
  if (off && (typeGiven || hostGiven || portGiven || readPassword || !login.empty()))
    return setProxyUsage("--off takes no other option");
  if (!off && !(typeGiven && hostGiven && portGiven))
    return setProxyUsage("--type, --host and --port are needed");

  Options options;
  if (!loadOptions(folder, options)) return 1;
  // Saving the record of a file that could not be read would replace the
  // settings it holds (the proxy login among them) with defaults.
  std::string problem;
  if (options.getFileStatus(&problem) == Options::FileStatus::Failed) {
    std::fprintf(stderr, "Unable to read the options in '%s' (%s): nothing saved\n",
                 (fs::path(folder) / kOptionsFile).c_str(), problem.c_str());
    return 1;
  }
  if (off) {
    options.setProxyEnabled(false);
  } else {
    // The command describes the whole proxy: credentials of a previous proxy
    // are never kept for a new one.
    options.setProxyEnabled(true);
    options.setProxyType(type);
    options.setProxyUrl(host);
    options.setProxyPort(port);
    options.setProxyLogin(login);
    options.setProxyPassword(readPassword ? readPasswordFromInput() : std::string());
  }
  if (!options.save()) {
    std::fprintf(stderr, "Unable to save the options to '%s'\n", (fs::path(folder) / kOptionsFile).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

std::vector<ToolCommand> configCommands() {
  return {
      {"check-descriptor", "FILE",
       "parse an update descriptor; print the versions, the launcher address and each file's paths",
       checkDescriptorCommand},
      {"check-manifest", "FILE",
       "read a package manifest; one line per entry: action, names and checksum, tab-separated",
       checkManifestCommand},
      {"check-games", "FILE [GAMEID]", "read a games registry; print the game's version and path",
       checkGamesCommand},
      {"options", "[FOLDER]", "show the proxy options of FOLDER/quillmoran.xml (never the password)",
       optionsCommand},
      {"set-proxy", "[FOLDER] --type http|socks4a|socks5 --host H --port P [--login L] [--password-stdin] | --off",
       "change the proxy options; the password is read from standard input", setProxyCommand},
  };
}

}  // namespace Quillmoran::tool
