#pragma once

// Loading the XML files the program reads from disk: the options file, the
// games registry and package manifests. Such a file comes from outside, so
// opening never blocks (a FIFO in its place), only a regular file is read,
// and only up to a size that bounds the parser's memory.

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Quillmoran {

// Real files of these kinds are a few KiB; descriptors and manifests of the
// largest update stay far below.
inline constexpr uint64_t kMaxXmlFileSize = 4 << 20;

enum class XmlFileStatus { Loaded, Missing, Unreadable, Malformed };

// Reads `path` whole and parses it with the readers' shared flags. On
// anything but Loaded, `problem` says why: the file's error, or the parser's
// description.
XmlFileStatus loadXmlFile(const std::filesystem::path& path, pugi::xml_document& document,
                          std::string& problem);

}  // namespace Quillmoran
