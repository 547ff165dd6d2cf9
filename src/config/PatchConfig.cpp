/*
 * Parses the update descriptor text into the launcher's version and URL, the game's version, and
 * the list of files with their download paths. It also compares those versions with this build's
 * and with the games registry. parse clears the files, then checks the root, its attributes, the
 * game version and each file in that order. It stops at the first failure with lastError_ set, and
 * fields read before that point keep their new values.
 */
#include "config/PatchConfig.h"

#include <pugixml.hpp>

#include <cctype>

#include "config/LocalGameConfig.h"
#include "config/XmlText.h"

namespace Quillmoran {

namespace {

// 128 hex digits of 4 bits each make the 512-bit BLAKE2b digest.
constexpr size_t kDigestDigits = 128;

// Exactly 128 hex digits, kept in lower case so that it compares with the
// digest the launcher computes.
bool readDigest(const std::string& text, std::string& digest) {
  // Length is checked before characters; mixed case passes and is folded, so "AB…" is stored as
  // "ab…".
  if (text.size() != kDigestDigits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  digest = text;
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

// Reads one "file" element. The entry is appended before its paths are
// checked, so a descriptor that fails there still shows what was read.
bool readFileEntry(const pugi::xml_node& element, std::vector<std::shared_ptr<PatchFile>>& files,
                   std::string& lastError) {
  const pugi::xml_attribute typeAttribute = element.attribute("type");
  if (!typeAttribute) {
    lastError = "No patch file type attribute (full or patch)";
    return false;
  }
  const std::string type = typeAttribute.value();
  auto file = std::make_shared<PatchFile>();
  if (type == "full") {
    file->type = FILE_FULL;
  } else if (type == "patch") {
    file->type = FILE_PATCH;
  } else {
    lastError = "Unknow file type : " + type;
    return false;
  }
  files.push_back(file);

  // Each path element becomes its own source. A missing crc keeps the default "00000000", and a
  // missing blake2b leaves the digest empty.
  for (const pugi::xml_node& pathElement : element.children("path")) {
    auto path = std::make_shared<PatchFilePath>();
    const pugi::xml_attribute crc = pathElement.attribute("crc");
    if (crc) path->crc = crc.value();
    const pugi::xml_attribute digest = pathElement.attribute("blake2b");
    if (digest && !readDigest(digest.value(), path->blake2b)) {
      lastError = std::string("Invalid blake2b attribute for a path : ") + digest.value();
      return false;
    }
    path->path = elementText(pathElement);
    file->paths.push_back(path);
  }
  // A file with no path element fails the parse but stays in files_ with an empty path list.
  if (file->paths.empty()) {
    lastError = "No path specified for a file";
    return false;
  }
  return true;
}

}  // namespace

bool PatchConfig::parse(const std::string& text) {
  // Only the file list is cleared up front; the version and URL fields are overwritten only as
  // parsing reaches them.
  files_.clear();

  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), kXmlParseOptions);
  if (!parsed) {
    lastError_ = std::string("Unable to parse XML data ") + parsed.description();
    return false;
  }
  const pugi::xml_node root = document.child("Quillmoran");
  if (!root) {
    lastError_ = "Malformed XML : root is not Quillmoran element";
    return false;
  }

  const pugi::xml_attribute version = root.attribute("version");
  if (!version) {
    lastError_ = "No version attribute for tag Quillmoran";
    return false;
  }
  if (hasControlCharacter(version.value())) {
    lastError_ = "Version attribute for tag Quillmoran is not valid";
    return false;
  }
  launcherVersion_ = version.value();
  const pugi::xml_attribute path = root.attribute("path");
  if (!path) {
    lastError_ = "No path attribute for tag Quillmoran";
    return false;
  }
  launcherUrl_ = path.value();
  // The other platforms' executables ("win", "mac") are not this build's.
  const pugi::xml_attribute platformPath = root.attribute("nux");
  if (!platformPath) {
    lastError_ = "No platform specific (win, mac, nux) attribute for tag Quillmoran";
    return false;
  }
  // The URL is the path followed by the platform part: "dl/" and "launcher" give "dl/launcher".
  // Without "nux", launcherUrl_ keeps the path alone.
  launcherUrl_ += platformPath.value();

  std::string gameVersion;
  if (!requiredElementText(root, "version", "No version number for the game",
                           "Version number for the game is NULL", gameVersion, lastError_)) {
    return false;
  }
  if (hasControlCharacter(gameVersion)) {
    lastError_ = "Version number for the game is not valid";
    return false;
  }
  gameVersion_ = gameVersion;

  // Stops at the first bad file element; entries read before it stay in files_.
  for (const pugi::xml_node& file : root.children("file")) {
    if (!readFileEntry(file, files_, lastError_)) return false;
  }
  return true;
}

// Plain string equality: "0.57" and "0.570" count as different.
bool PatchConfig::isLauncherUpToDate() const { return launcherVersion_ == LAUNCHER_VERSION; }

// Creates the registry singleton if none exists yet; until its load succeeds, its version is
// empty.
bool PatchConfig::isGameUpToDate() const {
  return LocalGameConfig::getInstance()->getVersion() == gameVersion_;
}

}  // namespace Quillmoran
