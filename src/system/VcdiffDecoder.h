#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Quillmoran {

// Where COPY instructions that reach into the old file get their bytes. The
// decoder asks only for ranges inside [0, size()).
class VcdiffSource {
 public:
  virtual ~VcdiffSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `destination` with exactly `length` bytes starting at `offset`;
  // false when they cannot be read.
  virtual bool read(uint64_t offset, uint8_t* destination, size_t length) = 0;
};

// An old file already held in memory (tests, fuzzing).
class MemoryVcdiffSource : public VcdiffSource {
 public:
  explicit MemoryVcdiffSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, uint8_t* destination, size_t length) override;

 private:
  std::span<const uint8_t> bytes_;
};

// What `VcdiffDecoder::decode` has to say. Everything but NeedInput and Error
// is a step the caller may watch and then call `decode` again.
enum class VcdiffStatus {
  NeedInput,     // all input handed over so far is used; give more
  GotHeader,     // the file header has been read
  WindowStart,   // a window header has been read
  Output,        // a window's bytes are ready in `output()`
  WindowFinish,  // the window's output has been handed over
  Error,         // decoding failed for good: `errorCode()`, `errorMessage()`
};

// Error codes, all negative.
enum VcdiffError : int {
  kVcdiffInvalidInput = -1,      // not VCDIFF, or damaged
  kVcdiffUnsupported = -2,       // valid VCDIFF that uses a feature we do not decode
  kVcdiffSourceRequired = -3,    // the patch copies from an old file and none was given
  kVcdiffSourceTooShort = -4,    // a copy reaches beyond the end of the old file
  kVcdiffSourceReadFailed = -5,  // the old file could not be read
  kVcdiffChecksumMismatch = -6,  // a window's Adler-32 does not match: wrong old file
  kVcdiffTruncated = -7,         // the input ended before the patch did
  kVcdiffOutOfMemory = -8,
};

// A streaming VCDIFF (RFC 3284) decoder for the patches xdelta3 writes: the
// default code table, its application header, per-window Adler-32 and LZMA
// secondary compression. Custom code tables, VCD_TARGET windows, the DJW and
// FGK secondary compressors and patches over externally compressed files are
// refused with kVcdiffUnsupported.
//
// Input arrives in pieces of any size through `setInput`; the decoder keeps
// one target window (at most 16 MiB) and its sections, never the whole patch
// or the whole old file. Windows must be decoded in order from the start of the
// patch: the LZMA streams continue from one window to the next.
class VcdiffDecoder {
 public:
  // `source` may be null when there is no old file; it must outlive the decoder.
  explicit VcdiffDecoder(VcdiffSource* source);
  ~VcdiffDecoder();
  VcdiffDecoder(const VcdiffDecoder&) = delete;
  VcdiffDecoder& operator=(const VcdiffDecoder&) = delete;

  // Hands over the next input bytes, which must stay valid until `decode`
  // returns NeedInput. `last` says no input follows: then NeedInput means the
  // patch ended cleanly, and a patch cut short becomes an Error.
  void setInput(const uint8_t* data, size_t size, bool last);

  VcdiffStatus decode();

  // After Output: the window's bytes, valid until the next `decode`.
  std::span<const uint8_t> output() const;

  int errorCode() const;
  const std::string& errorMessage() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decodes a whole patch held in memory into `target`. Returns 0 or a
// VcdiffError; `message`, when given, receives the error's text. On failure
// `target` holds the windows decoded before the error.
int decodeVcdiff(std::span<const uint8_t> patch, VcdiffSource* source, std::vector<uint8_t>& target,
                 std::string* message = nullptr);

}  // namespace Quillmoran
