#include "config/LocalGameConfig.h"

#include <pugixml.hpp>

#include "config/XmlText.h"

namespace Quillmoran {

bool LocalGameConfig::load(const std::filesystem::path& filePath, const std::string& gameId) {
  pugi::xml_document document;
  if (!document.load_file(filePath.c_str(), kXmlParseOptions)) {
    lastError_ = "Unable to load XML file";
    return false;
  }
  const pugi::xml_node root = document.child("GamesConfigurations");
  if (!root) {
    lastError_ = "Malformed XML : root is not a GamesConfigurations element";
    return false;
  }
  if (!root.attribute("version")) {
    lastError_ = "No version attribute for tag GamesConfigurations";
    return false;
  }
  const pugi::xml_node game = root.child(gameId.c_str());
  if (!game) {
    lastError_ = "No data for game " + gameId;
    return false;
  }

  const pugi::xml_node versionElement = game.child("version");
  if (!versionElement) {
    lastError_ = "No ELEMENT_VERSION element for the game";
    return false;
  }
  const std::string version = elementText(versionElement);
  if (version.empty()) {
    lastError_ = "ELEMENT_VERSION element no valid for the game";
    return false;
  }
  version_ = version;

  const pugi::xml_node pathElement = game.child("path");
  if (!pathElement) {
    lastError_ = "No ELEMENT_PATH element for the game";
    return false;
  }
  const std::string path = elementText(pathElement);
  if (path.empty()) {
    lastError_ = "ELEMENT_PATH element no valid for the game";
    return false;
  }
  path_ = path;
  return true;
}

}  // namespace Quillmoran
