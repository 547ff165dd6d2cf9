#include "config/LocalGameConfig.h"

#include <pugixml.hpp>

#include "config/XmlFile.h"
#include "config/XmlText.h"

namespace Quillmoran {

bool LocalGameConfig::load(const std::filesystem::path& filePath, const std::string& gameId) {
  pugi::xml_document document;
  std::string problem;
  if (loadXmlFile(filePath, document, problem) != XmlFileStatus::Loaded) {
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

  // A failure on the path leaves the version already read in place.
  std::string version;
  if (!requiredElementText(game, "version", "No ELEMENT_VERSION element for the game",
                           "ELEMENT_VERSION element no valid for the game", version, lastError_)) {
    return false;
  }
  // The version names the descriptor to fetch: a control character in it is
  // as invalid as no version at all.
  if (hasControlCharacter(version)) {
    lastError_ = "ELEMENT_VERSION element no valid for the game";
    return false;
  }
  version_ = version;
  std::string path;
  if (!requiredElementText(game, "path", "No ELEMENT_PATH element for the game",
                           "ELEMENT_PATH element no valid for the game", path, lastError_)) {
    return false;
  }
  path_ = path;
  return true;
}

}  // namespace Quillmoran
