/*
 * Reads an XML file from disk and parses it into a pugixml document, turning each failure into a
 * status and a reason text. A missing file, a failed or refused read, or running out of memory
 * while reading ends before parsing; only a parser failure gives Malformed.
 */
#include "config/XmlFile.h"

#include <new>

#include "config/XmlText.h"
#include "platform/ReadOnlyFile.h"

namespace Quillmoran {

XmlFileStatus loadXmlFile(const std::filesystem::path& path, pugi::xml_document& document,
                          std::string& problem) {
  std::string content;
  try {
    platform::ReadOnlyFile file;
    if (!file.open(path) || !file.readAll(content, kMaxXmlFileSize)) {
      problem = file.errorText();
      // Only a missing file is told apart; any other open or read failure, including one from
      // readAll's size limit, counts as Unreadable.
      return file.error() == platform::ReadOnlyFile::Error::Missing ? XmlFileStatus::Missing
                                                                     : XmlFileStatus::Unreadable;
    }
  } catch (const std::bad_alloc&) {
    problem = "out of memory";
    return XmlFileStatus::Unreadable;
  }
  const pugi::xml_parse_result parsed =
      document.load_buffer(content.data(), content.size(), kXmlParseOptions);
  if (!parsed) {
    problem = parsed.description();
    return XmlFileStatus::Malformed;
  }
  return XmlFileStatus::Loaded;
}

}  // namespace Quillmoran
