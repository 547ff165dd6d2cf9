#pragma once

#include <filesystem>

namespace Quillmoran {

namespace platform {
class OutputFile;
class ReadOnlyFile;
}  // namespace platform

// Results of the patch driver besides the decoder's own (negative, see
// VcdiffError in VcdiffDecoder.h).
enum DeltaPatchResult : int {
  kDeltaPatchOk = 0,
  kDeltaPatchCannotOpenPatch = 1,
  kDeltaPatchCannotOpenOutput = 2,
  kDeltaPatchReadFailed = 4,         // reading the patch failed
  kDeltaPatchWriteFailed = 5,        // the output took fewer bytes than it was given
};

// Rebuilds `outputFile` from `oldFile` and the VCDIFF patch `patchFile`.
// Returns 0 on success; on failure writes "Decode error: N" on standard error
// and returns N, leaving whatever was decoded before the failure in the output.
// An old file that cannot be opened is treated as absent: patches that need it
// then fail with kVcdiffSourceRequired. Only regular files are read: a FIFO in
// the place of either input is refused at once instead of waited on. Nothing
// is created when the patch file cannot be opened.
int applyDeltaPatch(const std::filesystem::path& oldFile, const std::filesystem::path& patchFile,
                    const std::filesystem::path& outputFile);

// Decodes from open files: `oldFile` is null when there is none. The patch is
// read from its start. Progress lines go to standard error ("XD3_OUTPUT",
// "XD3_GETSRCBLK N", ...).
int decodeDelta(platform::ReadOnlyFile* oldFile, platform::ReadOnlyFile& patchFile,
                platform::OutputFile& outputFile);

}  // namespace Quillmoran
