#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace Quillmoran {

// One white-space policy for every file the program reads: the text of an
// element is taken without the blanks and line ends around it, so " 1.0.7 "
// and a value on its own indented line both read as "1.0.7".
inline std::string elementText(const pugi::xml_node& element) {
  std::string_view text = element.text().get();
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// The trimmed text of `parent`'s first child `name`, which must exist and
// hold text. Otherwise `error` gets `missing` or `empty` and the result is
// false; `value` is left as it was.
inline bool requiredElementText(const pugi::xml_node& parent, const char* name,
                                const char* missing, const char* empty, std::string& value,
                                std::string& error) {
  const pugi::xml_node element = parent.child(name);
  if (!element) {
    error = missing;
    return false;
  }
  std::string text = elementText(element);
  if (text.empty()) {
    error = empty;
    return false;
  }
  value = std::move(text);
  return true;
}

// Names and versions end up in paths, addresses, log lines and the tools'
// one-line output. A control character (a line feed, a tab) in one is never
// meant, and would let a file forge any of those.
inline bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Parse flags shared by all readers: the library's defaults (white-space-only
// text is dropped, entities and character references are expanded).
inline constexpr unsigned kXmlParseOptions = pugi::parse_default;

}  // namespace Quillmoran
