#pragma once

#include <filesystem>

namespace Quillmoran {

// Results of the patch driver besides the decoder's own (negative, see
// VcdiffError in VcdiffDecoder.h).
enum DeltaPatchResult : int {
  kDeltaPatchOk = 0,
  kDeltaPatchCannotOpenPatch = 1,
  kDeltaPatchCannotOpenOutput = 2,
  kDeltaPatchOldFileUnreadable = 3,  // opened, but its size could not be found
  kDeltaPatchReadFailed = 4,         // reading the patch failed
  kDeltaPatchWriteFailed = 5,        // the output took fewer bytes than it was given
};

// Rebuilds `outputFile` from `oldFile` and the VCDIFF patch `patchFile`.
// Returns 0 on success; on failure writes "Decode error: N" on standard error
// and returns N, leaving whatever was decoded before the failure in the output.
// An old file that cannot be opened is treated as absent: patches that need it
// then fail with kVcdiffSourceRequired. Nothing is created when the patch file
// cannot be opened.
int applyDeltaPatch(const std::filesystem::path& oldFile, const std::filesystem::path& patchFile,
                    const std::filesystem::path& outputFile);

// Decodes from open file descriptors: `oldFile` is -1 when there is none. The
// patch is read from its start and the output written at the current offset.
// Progress lines go to standard error ("XD3_OUTPUT", "XD3_GETSRCBLK N", ...).
int decodeDelta(int oldFile, int patchFile, int outputFile);

}  // namespace Quillmoran
