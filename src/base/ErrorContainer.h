#pragma once

#include <cstdint>
#include <string>

namespace Quillmoran {

// The one error record of the program. Only the three numbers travel: a copy
// (into an event, for instance) drops the text, which is meant for the log of
// whoever caught the original.
class ErrorContainer {
 public:
  ErrorContainer() = default;
  ErrorContainer(int32_t category, int32_t subcode, int32_t detail, std::string text = {})
      : category(category), subcode(subcode), detail(detail), text(std::move(text)) {}
  ErrorContainer(const ErrorContainer& other)
      : category(other.category), subcode(other.subcode), detail(other.detail) {}
  ErrorContainer& operator=(const ErrorContainer& other) {
    category = other.category;
    subcode = other.subcode;
    detail = other.detail;
    text.clear();
    return *this;
  }

  // category × 10000 + subcode × 100 + detail.
  int32_t code() const { return category * 10000 + subcode * 100 + detail; }
  // The code as the user sees it: "%05d".
  std::string codeText() const;

  int32_t category = 0;
  int32_t subcode = 0;
  int32_t detail = 0;
  std::string text;
};

}  // namespace Quillmoran
