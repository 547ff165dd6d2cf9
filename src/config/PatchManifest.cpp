#include "config/PatchManifest.h"

#include <pugixml.hpp>

#include <string_view>
#include <system_error>

#include "config/XmlText.h"
#include "base/ErrorContainer.h"
#include "system/Crc.h"

namespace Quillmoran {

namespace {

constexpr int32_t kManifestCategory = 5;
// Subcode of a name that would reach outside the game folder.
constexpr int32_t kUnsafeNameSubcode = 10;

[[noreturn]] void fail(int32_t subcode, int32_t detail, std::string text) {
  throw ErrorContainer(kManifestCategory, subcode, detail, std::move(text));
}

// Names are joined to the package folder and to the game folder. An absolute
// name, or one that climbs with "..", would let a package write, patch or
// delete files anywhere; packages are built on Windows as well, so both
// separators and drive letters count.
bool staysInsideFolder(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string_view element =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (element == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

void checkName(const std::string& name) {
  if (!staysInsideFolder(name)) fail(kUnsafeNameSubcode, 0, "Unsafe name for tag ELEMENT_FILE : " + name);
}

ManifestEntry readEntry(const pugi::xml_node& element) {
  ManifestEntry entry;
  const pugi::xml_attribute action = element.attribute("action");
  if (!action) fail(5, 0, "No attribute for tag ELEMENT_FILE");
  entry.action = action.value();

  const bool isAdd = entry.action == "add";
  const bool isPatch = entry.action == "patch";
  if (isAdd) {
    if (const pugi::xml_attribute name = element.attribute("name")) {
      entry.nameFrom = entry.nameTo = name.value();
    } else {
      const pugi::xml_attribute nameFrom = element.attribute("nameFrom");
      if (!nameFrom) fail(6, 0, "No attribute for tag Name or NameFrom");
      const pugi::xml_attribute nameTo = element.attribute("nameTo");
      if (!nameTo) fail(7, 0, "No attribute for tag NameTo");
      entry.nameFrom = nameFrom.value();
      entry.nameTo = nameTo.value();
    }
  } else if (isPatch) {
    const pugi::xml_attribute nameFrom = element.attribute("nameFrom");
    if (!nameFrom) fail(6, 1, "No attribute for tag NameFrom");
    const pugi::xml_attribute nameTo = element.attribute("nameTo");
    if (!nameTo) fail(7, 1, "No attribute for tag NameTo");
    entry.nameFrom = nameFrom.value();
    entry.nameTo = nameTo.value();
  } else if (entry.action == "remove") {
    const pugi::xml_attribute name = element.attribute("name");
    if (!name) fail(8, 0, "Tag ATTRIBUTE_NAME is needed with action remove");
    entry.nameFrom = entry.nameTo = name.value();
  }
  checkName(entry.nameFrom);
  checkName(entry.nameTo);

  if (isAdd || isPatch) {
    const pugi::xml_attribute crc = element.attribute("crc");
    if (!crc) fail(9, 0, "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT");
    entry.crc = parseHexCrc(crc.value());
  }
  return entry;
}

}  // namespace

PatchManifest::PatchManifest(const std::filesystem::path& filePath) {
  std::error_code error;
  if (!std::filesystem::exists(filePath, error)) fail(1, 0, "XML file doesn't exist");

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(filePath.c_str(), kXmlParseOptions);
  if (!parsed) fail(2, 0, std::string("Unable to load XML file ") + parsed.description());

  const pugi::xml_node root = document.child("modifications");
  if (!root) fail(4, 0, "Malformed manifest XML : root is not a ELEMENT_ROOT element");

  // Filled locally so that a failure hands out nothing.
  std::deque<ManifestEntry> entries;
  for (const pugi::xml_node& file : root.children("file")) entries.push_back(readEntry(file));
  entries_ = std::move(entries);
}

}  // namespace Quillmoran
