/*
 * Builds and reads the XML texts of a release with pugixml: the manifest packed into each package,
 * the update descriptor a launcher fetches, and the launcher attributes read back from an existing
 * descriptor. Both writers serialize through documentText, with two-space indentation and UTF-8.
 * readLauncherAttributes reports failure through its error string and returns false rather than
 * throwing. crcText gives the one checksum form used in manifests, descriptors and package names.
 */
#include "publish/SiteXml.h"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

#include "platform/ReadOnlyFile.h"

namespace Quillmoran::publish {

namespace {

std::string documentText(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Descriptors are small; anything larger is not one of ours.
constexpr uint64_t kMaxDescriptorSize = 4 << 20;

}  // namespace

std::string crcText(uint32_t crc) {
  // Nine bytes hold eight hex digits plus the terminator; %08X pads and uses upper case, so 0x1A2B
  // gives "00001A2B", the form the package-name pattern [0-9A-F]{8} expects.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

std::string manifestText(const std::vector<ManifestEntry>& entries) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("modifications");
  for (const ManifestEntry& entry : entries) {
    pugi::xml_node file = root.append_child("file");
    file.append_attribute("action") = entry.action.c_str();
    // A remove entry carries only the name, taken from nameTo; no nameFrom or crc is written for
    // it.
    if (entry.action == "remove") {
      file.append_attribute("name") = entry.nameTo.c_str();
      continue;
    }
    file.append_attribute("nameFrom") = entry.nameFrom.c_str();
    file.append_attribute("nameTo") = entry.nameTo.c_str();
    file.append_attribute("crc") = crcText(entry.crc).c_str();
  }
  return documentText(document);
}

std::string descriptorText(const LauncherAttributes& launcher, const std::string& gameVersion,
                           const std::vector<DescriptorFile>& files) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Quillmoran");
  root.append_attribute("version") = launcher.version.c_str();
  root.append_attribute("path") = launcher.path.c_str();
  root.append_attribute("win") = launcher.win.c_str();
  root.append_attribute("mac") = launcher.mac.c_str();
  root.append_attribute("nux") = launcher.nux.c_str();
  // The game version is element text, while the launcher fields are attributes of the root.
  root.append_child("version").text() = gameVersion.c_str();
  for (const DescriptorFile& entry : files) {
    pugi::xml_node file = root.append_child("file");
    file.append_attribute("type") = entry.patch ? "patch" : "full";
    pugi::xml_node path = file.append_child("path");
    path.append_attribute("crc") = crcText(entry.crc).c_str();
    // An empty digest leaves the attribute out rather than writing it empty.
    if (!entry.blake2b.empty()) path.append_attribute("blake2b") = entry.blake2b.c_str();
    path.text() = entry.url.c_str();
  }
  return documentText(document);
}

bool readLauncherAttributes(const std::filesystem::path& descriptor, LauncherAttributes& launcher,
                            std::string& error) {
  std::string text;
  pugi::xml_document document;
  if (!platform::ReadOnlyFile::readWholeFile(descriptor, kMaxDescriptorSize, text)) {
    error = "cannot read " + descriptor.string();
    return false;
  }
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  const pugi::xml_node root = document.child("Quillmoran");
  // A well-formed document with another root is refused just like broken XML.
  if (!parsed || !root) {
    error = descriptor.string() + " is not an update descriptor";
    return false;
  }
  // An absent attribute reads as an empty string, so a descriptor missing some launcher field
  // still loads.
  launcher.version = root.attribute("version").value();
  launcher.path = root.attribute("path").value();
  launcher.win = root.attribute("win").value();
  launcher.mac = root.attribute("mac").value();
  launcher.nux = root.attribute("nux").value();
  return true;
}

}  // namespace Quillmoran::publish
