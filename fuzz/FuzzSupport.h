#pragma once

// What every fuzz target shares: its sandbox, inputs written to files for the
// readers that take a path, and the way a target reports a broken promise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillmoran::fuzz {

// Every target shares one LLVMFuzzerInitialize: it runs in a fresh folder
// below $TMPDIR (or /tmp), removed at exit, where the log lands in a folder
// named like the log file and so is never written (one line per input would
// fill the disk). Standard output, where the extractor lists its files, goes
// to /dev/null; the proxy variables are cleared, so no run depends on the
// shell it started from; and every file written is cut at 64 MiB, since a few
// hundred bytes of LZMA unpack to gigabytes. Paths given to the fuzzer must
// be absolute.

// Writes `size` bytes to `name` in the working folder, replacing it.
std::filesystem::path writeInput(const char* name, const uint8_t* data, size_t size);

// A broken promise of the code under test: prints `what` and aborts, so the
// fuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what);

// Takes a little-endian number of `bytes` bytes from the front of `input`
// (0 when it is shorter).
uint64_t takeNumber(std::string_view& input, size_t bytes);

// Rewrites the two checksums at the start of a 7z archive (of the start header
// and of the catalogue it points to) to match, so that mutated archives reach
// the catalogue instead of stopping at a checksum.
void fixSevenZipChecksums(std::string& archive);

}  // namespace Quillmoran::fuzz
