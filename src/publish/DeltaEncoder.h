#pragma once

#include <filesystem>

namespace Quillmoran::publish {

// Writes the VCDIFF patch that rebuilds `newFile` from `oldFile`, made by the
// xdelta3 program (as the launcher's decoder reads it). Returns the patch's
// size. Throws PublishError.
uint64_t makeDeltaPatch(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
                        const std::filesystem::path& patch);

}  // namespace Quillmoran::publish
