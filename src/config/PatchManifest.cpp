#include "config/PatchManifest.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "config/XmlFile.h"
#include "config/XmlText.h"
#include "base/ErrorContainer.h"
#include "system/Crc.h"

namespace Quillmoran {

namespace {

constexpr int32_t kManifestCategory = 5;
// Subcode of a name that would reach outside the game folder, means the
// folder itself, or holds a control character.
constexpr int32_t kUnsafeNameSubcode = 10;

[[noreturn]] void fail(int32_t subcode, int32_t detail, std::string text) {
  throw ErrorContainer(kManifestCategory, subcode, detail, std::move(text));
}

// Names are joined to the package folder and to the game folder. An absolute
// name, or one that climbs with "..", would let a package write, patch or
// delete files anywhere; packages are built on Windows as well, so drive
// letters count. A name made of nothing but "." and separators means the
// folder itself: a "remove" would aim at the whole game.
bool namesAFileInside(std::string_view name) {
  if (!name.empty() && name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  bool namesSomething = false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find('/', start);
    const std::string_view element =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (element == "..") return false;
    if (!element.empty() && element != ".") namesSomething = true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return namesSomething;
}

// The name as the error text shows it: control characters as \xNN, so the
// text stays one line wherever it is printed.
std::string printableName(std::string_view name) {
  std::string text;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

// Reads a name attribute. Packages are made on Windows too, and the
// extractor splits "\" into folders: the manifest reads it the same way, so
// a name means the file the package holds.
std::string readName(const pugi::xml_attribute& attribute) {
  std::string name = attribute.value();
  std::replace(name.begin(), name.end(), '\\', '/');
  if (hasControlCharacter(name) || !namesAFileInside(name))
    fail(kUnsafeNameSubcode, 0, "Unsafe name for tag ELEMENT_FILE : " + printableName(attribute.value()));
  return name;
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
      entry.nameFrom = entry.nameTo = readName(name);
    } else {
      const pugi::xml_attribute nameFrom = element.attribute("nameFrom");
      if (!nameFrom) fail(6, 0, "No attribute for tag Name or NameFrom");
      const pugi::xml_attribute nameTo = element.attribute("nameTo");
      if (!nameTo) fail(7, 0, "No attribute for tag NameTo");
      entry.nameFrom = readName(nameFrom);
      entry.nameTo = readName(nameTo);
    }
  } else if (isPatch) {
    const pugi::xml_attribute nameFrom = element.attribute("nameFrom");
    if (!nameFrom) fail(6, 1, "No attribute for tag NameFrom");
    const pugi::xml_attribute nameTo = element.attribute("nameTo");
    if (!nameTo) fail(7, 1, "No attribute for tag NameTo");
    entry.nameFrom = readName(nameFrom);
    entry.nameTo = readName(nameTo);
  } else if (entry.action == "remove") {
    const pugi::xml_attribute name = element.attribute("name");
    if (!name) fail(8, 0, "Tag ATTRIBUTE_NAME is needed with action remove");
    entry.nameFrom = entry.nameTo = readName(name);
  }

  if (isAdd || isPatch) {
    const pugi::xml_attribute crc = element.attribute("crc");
    if (!crc) fail(9, 0, "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT");
    entry.crc = parseHexCrc(crc.value());
  }
  return entry;
}

}  // namespace

// Only ErrorContainer leaves, whatever runs out of memory (the members
// included): a hostile manifest is one that cannot be loaded, never a crash
// of the launcher.
PatchManifest::PatchManifest(const std::filesystem::path& filePath) try {
  pugi::xml_document document;
  std::string problem;
  switch (loadXmlFile(filePath, document, problem)) {
    case XmlFileStatus::Loaded: break;
    case XmlFileStatus::Missing: fail(1, 0, "XML file doesn't exist");
    case XmlFileStatus::Unreadable:
    case XmlFileStatus::Malformed: fail(2, 0, "Unable to load XML file " + problem);
  }

  const pugi::xml_node root = document.child("modifications");
  if (!root) fail(4, 0, "Malformed manifest XML : root is not a ELEMENT_ROOT element");

  // Filled locally so that a failure hands out nothing.
  std::deque<ManifestEntry> entries;
  for (const pugi::xml_node& file : root.children("file")) entries.push_back(readEntry(file));
  entries_ = std::move(entries);
} catch (const std::bad_alloc&) {
  // A text short enough to need no allocation of its own.
  fail(2, 0, "out of memory");
}

}  // namespace Quillmoran
