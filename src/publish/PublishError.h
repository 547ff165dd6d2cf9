#pragma once

#include <stdexcept>
#include <string>

namespace Quillmoran::publish {

// Why a release cannot be made; its text is shown to the publisher as is.
class PublishError : public std::runtime_error {
 public:
  explicit PublishError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace Quillmoran::publish
