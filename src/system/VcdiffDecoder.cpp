#include "system/VcdiffDecoder.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "system/Adler32.h"

namespace Quillmoran {

namespace {

constexpr uint8_t kMagic[3] = {0xD6, 0xC3, 0xC4};

constexpr uint8_t kHeaderSecondary = 0x01;
constexpr uint8_t kHeaderCodeTable = 0x02;
constexpr uint8_t kHeaderAppHeader = 0x04;

constexpr uint8_t kWindowSource = 0x01;
constexpr uint8_t kWindowTarget = 0x02;
constexpr uint8_t kWindowAdler32 = 0x04;

constexpr uint8_t kSecondaryDjw = 0x01;
constexpr uint8_t kSecondaryLzma = 0x02;
constexpr uint8_t kSecondaryFgk = 0x10;

// Memory is bounded by design, whatever the patch: one target window (at
// most 16 MiB), its decoded sections (at most 17 MiB and 64 KiB), the pending
// copies (2 MiB), the bounce buffer (1 MiB) and three LZMA decoders (at most
// 1 MiB each): under 40 MiB at worst, about 20 MiB for xdelta3's default
// windows of 8 MiB.

// xdelta3 writes windows of at most 16 MiB and refuses larger ones.
constexpr uint32_t kMaxTargetWindow = 16 * 1024 * 1024;

// The decoded sections of one window, all three together. What xdelta3
// writes stays within a few bytes of the window's length (at worst, for
// incompressible additions, the data section holds the whole window; dense
// short copies cost less than the bytes they make); a hostile patch gets no
// further.
constexpr uint64_t sectionBudget(uint32_t targetLength) {
  return uint64_t(targetLength) + targetLength / 16 + 64 * 1024;
}

// xdelta3 always compresses with a 256 KiB dictionary, which its decoder
// fits in about 300 KiB; a patch that claims more is not one of its own.
constexpr uint64_t kLzmaMemoryLimit = 1024 * 1024;

enum InstructionType : uint8_t { kNoop = 0, kAdd = 1, kRun = 2, kCopy = 3 };

struct Half {
  uint8_t type = kNoop;
  uint8_t size = 0;
  uint8_t mode = 0;
};

struct CodeEntry {
  Half first;
  Half second;
};

constexpr int kNearSize = 4;
constexpr int kSameSize = 3;
constexpr int kModes = 2 + kNearSize + kSameSize;

// The default instruction table of RFC 3284 (section 5.6).
constexpr std::array<CodeEntry, 256> buildDefaultCodeTable() {
  std::array<CodeEntry, 256> table{};
  int index = 0;
  table[index++] = {{kRun, 0, 0}, {}};
  for (uint8_t size = 0; size <= 17; ++size) table[index++] = {{kAdd, size, 0}, {}};
  for (uint8_t mode = 0; mode < kModes; ++mode) {
    table[index++] = {{kCopy, 0, mode}, {}};
    for (uint8_t size = 4; size <= 18; ++size) table[index++] = {{kCopy, size, mode}, {}};
  }
  for (uint8_t mode = 0; mode < 6; ++mode) {
    for (uint8_t add = 1; add <= 4; ++add) {
      for (uint8_t copy = 4; copy <= 6; ++copy) table[index++] = {{kAdd, add, 0}, {kCopy, copy, mode}};
    }
  }
  for (uint8_t mode = 6; mode < kModes; ++mode) {
    for (uint8_t add = 1; add <= 4; ++add) table[index++] = {{kAdd, add, 0}, {kCopy, 4, mode}};
  }
  for (uint8_t mode = 0; mode < kModes; ++mode) table[index++] = {{kCopy, 4, mode}, {kAdd, 1, 0}};
  return table;
}

constexpr std::array<CodeEntry, 256> kCodeTable = buildDefaultCodeTable();
static_assert(kCodeTable[163].first.type == kAdd && kCodeTable[163].second.mode == 0);
static_assert(kCodeTable[235].second.mode == 6 && kCodeTable[247].first.size == 4);

size_t integerSize(uint64_t value) {
  size_t size = 1;
  while (value >>= 7) ++size;
  return size;
}

// Reads one base-128 integer of at most 32 bits from a section held in memory.
inline bool readInteger(const uint8_t*& cursor, const uint8_t* end, uint32_t& result) {
  uint32_t value = 0;
  while (cursor < end) {
    if (value >> 25) return false;  // one more digit would not fit
    const uint8_t byte = *cursor++;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      result = value;
      return true;
    }
  }
  return false;
}

// Builds a base-128 integer one byte at a time, so that header fields may be
// split anywhere between two pieces of input.
class IntegerReader {
 public:
  enum Step { More, Done, Overflow };
  Step add(uint8_t byte, unsigned bits) {
    if (value_ >> (bits - 7)) return Overflow;
    value_ = (value_ << 7) | (byte & 0x7F);
    return (byte & 0x80) ? More : Done;
  }
  uint64_t take() {
    const uint64_t value = value_;
    value_ = 0;
    return value;
  }

 private:
  uint64_t value_ = 0;
};

// Grows without keeping its contents and without clearing new memory: every
// byte is written by the decoder before it is read. Never null once reserved,
// even for empty sections.
struct ByteBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  void reserve(size_t size) {
    size = std::max<size_t>(size, 1);
    if (size <= capacity) return;
    bytes.reset();
    capacity = 0;
    bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    capacity = size;
  }
  uint8_t* data() { return bytes.get(); }
};

const char* const kSectionNames[3] = {"data", "instruction", "address"};

enum class Phase { FileHeader, AppHeader, WindowHeader, Sections, Execute, Output, Failed };

// Window header fields, in the order they appear.
enum WindowField {
  kFieldIndicator,
  kFieldSegmentLength,
  kFieldSegmentPosition,
  kFieldDeltaLength,
  kFieldTargetLength,
  kFieldDeltaIndicator,
  kFieldDataLength,
  kFieldInstructionLength,
  kFieldAddressLength,
  kFieldChecksum,
  kFieldDone,
};

}  // namespace

bool MemoryVcdiffSource::read(uint64_t offset, uint8_t* destination, size_t length) {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  std::memcpy(destination, bytes_.data() + offset, length);
  return true;
}

struct VcdiffDecoder::State {
  explicit State(VcdiffSource* source) : source(source) {}
  ~State() {
    for (Section& section : sections) {
      if (section.lzmaReady) lzma_end(&section.lzma);
    }
  }

  struct Section {
    uint8_t* bytes = nullptr;  // in sectionArena
    uint32_t length = 0;  // decoded length
    uint32_t filled = 0;
    uint32_t storedRemaining = 0;
    bool compressed = false;
    bool lengthKnown = false;
    lzma_stream lzma = LZMA_STREAM_INIT;
    bool lzmaReady = false;  // one LZMA stream per section type for the whole patch
  };

  VcdiffSource* source;

  const uint8_t* input = nullptr;
  const uint8_t* inputEnd = nullptr;
  bool lastInput = false;

  Phase phase = Phase::FileHeader;
  int error = 0;
  std::string message;

  IntegerReader integer;

  // File header.
  int headerField = 0;
  uint8_t headerIndicator = 0;
  uint32_t appHeaderRemaining = 0;
  // The application header is "target/compression/source/compression" (or
  // its first two fields), or any text given with `xdelta3 -e -A`. Only the
  // compression fields matter: their length (up to 2) and first byte.
  unsigned appHeaderSlashes = 0;
  uint8_t appHeaderFieldLength[4] = {};
  uint8_t appHeaderFieldFirst[4] = {};
  uint64_t windowsDone = 0;

  // Current window.
  int windowField = kFieldIndicator;
  uint8_t windowIndicator = 0;
  uint32_t segmentLength = 0;
  uint64_t segmentPosition = 0;
  uint32_t deltaLength = 0;
  uint32_t targetLength = 0;
  uint8_t deltaIndicator = 0;
  uint32_t checksum = 0;
  int checksumBytes = 0;
  uint64_t budget = 0;

  int sectionIndex = 0;
  Section sections[3];
  // The three sections of a window lie one after the other in one buffer as
  // long as the largest budget seen: sections of different windows never
  // add up to more than a window's budget.
  ByteBuffer sectionArena;
  uint64_t windowBudget = 0;
  ByteBuffer target;

  // Copies waiting for flushCopies.
  struct SourceCopy {
    uint64_t offset;  // in the old file
    uint32_t destination;
    uint32_t length;
  };
  struct TargetCopy {
    uint32_t destination;
    uint32_t from;
    uint32_t length;
  };
  std::vector<SourceCopy> sourceCopies;
  std::vector<TargetCopy> targetCopies;
  std::vector<uint32_t> bucketStart;
  std::vector<uint32_t> bucketCursor;
  std::vector<uint32_t> order;
  ByteBuffer bounce;

  VcdiffStatus fail(int code, std::string text) {
    phase = Phase::Failed;
    error = code;
    message = std::move(text);
    return VcdiffStatus::Error;
  }

  VcdiffStatus needInput() {
    if (!lastInput) return VcdiffStatus::NeedInput;
    if (phase == Phase::WindowHeader && windowField == kFieldIndicator && windowsDone > 0) {
      return VcdiffStatus::NeedInput;  // the patch ended between two windows
    }
    if (phase == Phase::FileHeader || phase == Phase::AppHeader) {
      return fail(kVcdiffTruncated, "input ends inside the file header");
    }
    if (windowsDone == 0 && windowField == kFieldIndicator && phase == Phase::WindowHeader) {
      return fail(kVcdiffTruncated, "nothing to output: the patch has no window");
    }
    return fail(kVcdiffTruncated, "input ends inside a window");
  }

  VcdiffStatus run();
  VcdiffStatus readFileHeader();
  VcdiffStatus readAppHeader();
  VcdiffStatus readWindowHeader();
  VcdiffStatus startWindow();
  // Nothing once all three sections are in, ready to execute.
  std::optional<VcdiffStatus> readSections();
  VcdiffStatus inflate(Section& section, const char* name, size_t available);
  // Takes the section's decoded length out of the window's budget.
  bool placeSection(Section& section);
  VcdiffStatus execute();
  bool flushCopies(uint8_t* out);
};

VcdiffStatus VcdiffDecoder::State::run() {
  while (true) {
    switch (phase) {
      case Phase::FileHeader:
        return readFileHeader();
      case Phase::AppHeader:
        return readAppHeader();
      case Phase::WindowHeader:
        return readWindowHeader();
      case Phase::Sections:
        if (const std::optional<VcdiffStatus> status = readSections()) return *status;
        break;
      case Phase::Execute:
        return execute();
      case Phase::Output:
        ++windowsDone;
        phase = Phase::WindowHeader;
        windowField = kFieldIndicator;
        return VcdiffStatus::WindowFinish;
      case Phase::Failed:
        return VcdiffStatus::Error;
    }
  }
}

VcdiffStatus VcdiffDecoder::State::readFileHeader() {
  // Fields: magic (3 bytes), version, indicator, [secondary id], [app header length].
  while (true) {
    if (headerField == 5 && !(headerIndicator & kHeaderSecondary)) headerField = 6;
    if (headerField == 6 && !(headerIndicator & kHeaderAppHeader)) headerField = 7;
    if (headerField == 7) {
      phase = appHeaderRemaining > 0 ? Phase::AppHeader : Phase::WindowHeader;
      if (phase == Phase::AppHeader) return readAppHeader();
      return VcdiffStatus::GotHeader;
    }
    if (input == inputEnd) return needInput();
    const uint8_t byte = *input++;
    switch (headerField) {
      case 0:
      case 1:
      case 2:
        if (byte != kMagic[headerField]) return fail(kVcdiffInvalidInput, "not a VCDIFF patch");
        break;
      case 3:
        if (byte != 0) {
          return fail(kVcdiffInvalidInput, "unsupported VCDIFF version " + std::to_string(byte));
        }
        break;
      case 4:
        if (byte & ~(kHeaderSecondary | kHeaderCodeTable | kHeaderAppHeader)) {
          return fail(kVcdiffInvalidInput, "unknown bits in the header indicator");
        }
        if (byte & kHeaderCodeTable) {
          return fail(kVcdiffUnsupported, "custom code tables are not supported");
        }
        headerIndicator = byte;
        break;
      case 5:
        if (byte == kSecondaryDjw) {
          return fail(kVcdiffUnsupported, "DJW secondary compression is not supported");
        }
        if (byte == kSecondaryFgk) {
          return fail(kVcdiffUnsupported, "FGK secondary compression is not supported");
        }
        if (byte != kSecondaryLzma) {
          return fail(kVcdiffInvalidInput,
                      "unknown secondary compressor " + std::to_string(byte));
        }
        break;
      case 6:
        switch (integer.add(byte, 32)) {
          case IntegerReader::More:
            continue;
          case IntegerReader::Overflow:
            return fail(kVcdiffInvalidInput, "application header length overflows");
          case IntegerReader::Done:
            appHeaderRemaining = static_cast<uint32_t>(integer.take());
            break;
        }
        break;
    }
    ++headerField;
  }
}

VcdiffStatus VcdiffDecoder::State::readAppHeader() {
  while (appHeaderRemaining > 0) {
    if (input == inputEnd) return needInput();
    const size_t count = std::min<size_t>(appHeaderRemaining, inputEnd - input);
    for (size_t i = 0; i < count; ++i) {
      if (input[i] == '/') {
        ++appHeaderSlashes;
      } else if (appHeaderSlashes < 4 && appHeaderFieldLength[appHeaderSlashes] < 2) {
        if (appHeaderFieldLength[appHeaderSlashes]++ == 0) appHeaderFieldFirst[appHeaderSlashes] = input[i];
      }
    }
    input += count;
    appHeaderRemaining -= static_cast<uint32_t>(count);
  }
  // xdelta3 fills a compression field with the id of an external compressor
  // when it diffed the decompressed contents of compressed files, and expects
  // the decoder to recompress the result with that program; we never run
  // outside programs for a patch. Any other text there is no such id: xdelta3
  // rebuilds the file as it is, and so do we.
  const auto namesCompressor = [&](int field) {
    if (appHeaderFieldLength[field] != 1) return false;
    switch (appHeaderFieldFirst[field]) {
      case 'B':  // bzip2
      case 'G':  // gzip
      case 'Z':  // compress
      case 'Y':  // xz
        return true;
    }
    return false;
  };
  const unsigned fields = appHeaderSlashes + 1;
  if ((fields == 2 && namesCompressor(1)) || (fields >= 4 && (namesCompressor(1) || namesCompressor(3)))) {
    return fail(kVcdiffUnsupported, "the patch was made from externally compressed files");
  }
  phase = Phase::WindowHeader;
  return VcdiffStatus::GotHeader;
}

VcdiffStatus VcdiffDecoder::State::readWindowHeader() {
  while (windowField != kFieldDone) {
    if (input == inputEnd) return needInput();
    const uint8_t byte = *input++;
    uint64_t value = 0;
    if (windowField != kFieldIndicator && windowField != kFieldDeltaIndicator &&
        windowField != kFieldChecksum) {
      const unsigned bits = windowField == kFieldSegmentPosition ? 64 : 32;
      const IntegerReader::Step step = integer.add(byte, bits);
      if (step == IntegerReader::More) continue;
      if (step == IntegerReader::Overflow) {
        return fail(kVcdiffInvalidInput, "integer overflow in a window header");
      }
      value = integer.take();
    }
    switch (windowField) {
      case kFieldIndicator:
        if (byte & ~(kWindowSource | kWindowTarget | kWindowAdler32)) {
          return fail(kVcdiffInvalidInput, "unknown bits in a window indicator");
        }
        if ((byte & kWindowSource) && (byte & kWindowTarget)) {
          return fail(kVcdiffInvalidInput, "window copies from both source and target");
        }
        if (byte & kWindowTarget) {
          return fail(kVcdiffUnsupported, "VCD_TARGET windows are not supported");
        }
        if ((byte & kWindowSource) && source == nullptr) {
          return fail(kVcdiffSourceRequired, "source input required");
        }
        windowIndicator = byte;
        segmentLength = 0;
        segmentPosition = 0;
        windowField = (byte & kWindowSource) ? kFieldSegmentLength : kFieldDeltaLength;
        continue;
      case kFieldSegmentLength:
        segmentLength = static_cast<uint32_t>(value);
        break;
      case kFieldSegmentPosition:
        segmentPosition = value;
        break;
      case kFieldDeltaLength:
        deltaLength = static_cast<uint32_t>(value);
        break;
      case kFieldTargetLength:
        if (value > kMaxTargetWindow) {
          return fail(kVcdiffInvalidInput, "target window larger than 16 MiB");
        }
        if (segmentLength + value > UINT32_MAX) {
          return fail(kVcdiffInvalidInput, "source segment and target window exceed 4 GiB");
        }
        targetLength = static_cast<uint32_t>(value);
        break;
      case kFieldDeltaIndicator:
        if (byte & ~0x07) return fail(kVcdiffInvalidInput, "unknown bits in a delta indicator");
        if (byte != 0 && !(headerIndicator & kHeaderSecondary)) {
          return fail(kVcdiffInvalidInput, "compressed section without a secondary compressor");
        }
        deltaIndicator = byte;
        break;
      case kFieldDataLength:
      case kFieldInstructionLength:
      case kFieldAddressLength: {
        Section& section = sections[windowField - kFieldDataLength];
        section.storedRemaining = static_cast<uint32_t>(value);
        section.compressed = deltaIndicator & (1 << (windowField - kFieldDataLength));
        if (windowField == kFieldAddressLength) {
          uint64_t expected = 1 + integerSize(targetLength);
          for (const Section& s : sections) expected += integerSize(s.storedRemaining) + s.storedRemaining;
          if (windowIndicator & kWindowAdler32) expected += 4;
          if (expected != deltaLength) {
            return fail(kVcdiffInvalidInput, "incorrect delta encoding length");
          }
          if (!(windowIndicator & kWindowAdler32)) {
            windowField = kFieldDone;
            continue;
          }
          checksum = 0;
          checksumBytes = 0;
        }
        break;
      }
      case kFieldChecksum:
        checksum = (checksum << 8) | byte;
        if (++checksumBytes < 4) continue;
        break;
    }
    ++windowField;
  }
  return startWindow();
}

VcdiffStatus VcdiffDecoder::State::startWindow() {
  windowBudget = budget = sectionBudget(targetLength);
  sectionArena.reserve(windowBudget);
  for (Section& section : sections) {
    section.filled = 0;
    section.lengthKnown = !section.compressed;
    if (!section.compressed) {
      section.length = section.storedRemaining;
      if (!placeSection(section)) return fail(kVcdiffInvalidInput, "sections too large for their window");
    }
  }
  target.reserve(targetLength);
  sectionIndex = 0;
  phase = Phase::Sections;
  return VcdiffStatus::WindowStart;
}

std::optional<VcdiffStatus> VcdiffDecoder::State::readSections() {
  for (; sectionIndex < 3; ++sectionIndex) {
    Section& section = sections[sectionIndex];
    const char* name = kSectionNames[sectionIndex];
    while (section.storedRemaining > 0) {
      if (input == inputEnd) return needInput();
      if (!section.lengthKnown) {
        // A compressed section starts with its decoded length.
        const uint8_t byte = *input++;
        --section.storedRemaining;
        const IntegerReader::Step step = integer.add(byte, 32);
        if (step == IntegerReader::Overflow) {
          return fail(kVcdiffInvalidInput, std::string("bad length of the compressed ") + name + " section");
        }
        if (step == IntegerReader::More) continue;
        section.length = static_cast<uint32_t>(integer.take());
        if (section.length == 0 || !placeSection(section)) {
          return fail(kVcdiffInvalidInput, std::string("bad length of the compressed ") + name + " section");
        }
        section.lengthKnown = true;
        continue;
      }
      const size_t available = std::min<size_t>(section.storedRemaining, inputEnd - input);
      if (section.compressed) {
        const VcdiffStatus status = inflate(section, name, available);
        if (status == VcdiffStatus::Error) return status;
      } else {
        std::memcpy(section.bytes + section.filled, input, available);
        section.filled += static_cast<uint32_t>(available);
      }
      input += available;
      section.storedRemaining -= static_cast<uint32_t>(available);
    }
    if (!section.lengthKnown) {
      return fail(kVcdiffInvalidInput, std::string("empty compressed ") + name + " section");
    }
    if (section.filled != section.length) {
      return fail(kVcdiffInvalidInput,
                  std::string("compressed ") + name + " section does not decode to its stated length");
    }
  }
  phase = Phase::Execute;
  return std::nullopt;
}

bool VcdiffDecoder::State::placeSection(Section& section) {
  if (section.length > budget) return false;
  section.bytes = sectionArena.data() + (windowBudget - budget);
  budget -= section.length;
  return true;
}

VcdiffStatus VcdiffDecoder::State::inflate(Section& section, const char* name, size_t available) {
  if (!section.lzmaReady) {
    const lzma_ret ret = lzma_stream_decoder(&section.lzma, kLzmaMemoryLimit, LZMA_TELL_NO_CHECK);
    if (ret != LZMA_OK) {
      return fail(ret == LZMA_MEM_ERROR ? kVcdiffOutOfMemory : kVcdiffInvalidInput,
                  "cannot start the LZMA decoder");
    }
    section.lzmaReady = true;
  }
  lzma_stream& stream = section.lzma;
  stream.next_in = input;
  stream.avail_in = available;
  stream.next_out = section.bytes + section.filled;
  stream.avail_out = section.length - section.filled;
  while (true) {
    const size_t inBefore = stream.avail_in;
    const size_t outBefore = stream.avail_out;
    const lzma_ret ret = lzma_code(&stream, LZMA_RUN);
    section.filled = section.length - static_cast<uint32_t>(stream.avail_out);
    if (ret == LZMA_MEM_ERROR) return fail(kVcdiffOutOfMemory, "out of memory in the LZMA decoder");
    if (ret == LZMA_MEMLIMIT_ERROR) {
      return fail(kVcdiffUnsupported, std::string("LZMA dictionary too large in the ") + name + " section");
    }
    if (ret != LZMA_OK && ret != LZMA_NO_CHECK) {
      return fail(kVcdiffInvalidInput, std::string("corrupt compressed ") + name + " section");
    }
    if (stream.avail_in == 0) return VcdiffStatus::NeedInput;
    if (ret == LZMA_OK && stream.avail_in == inBefore && stream.avail_out == outBefore) {
      return fail(kVcdiffInvalidInput,
                  std::string("compressed ") + name + " section is longer than its content");
    }
  }
}

namespace {

// Instead of fetching each copy from the old file as it comes, a window's
// source copies are gathered and served in old-file order: xdelta3 scatters
// short matches over a source segment of tens of megabytes, and read one by one
// they cost a system call each, while a cache holding the whole segment would
// cost the memory we mean to save.
constexpr size_t kMaxPendingCopies = size_t(1) << 16;
constexpr unsigned kBucketShift = 20;           // copies are grouped by 1 MiB of old file
constexpr uint32_t kDirectCopy = 64 * 1024;     // copies this long are read straight into place
constexpr size_t kBounceSize = (size_t(1) << kBucketShift) + kDirectCopy;
constexpr uint64_t kSeparateReadCost = 4096;    // what one more read costs, in bytes copied

// Copies within the window may overlap what they produce ("abc" repeated):
// the span already written is periodic, so it can be copied forward in
// doubling chunks.
inline void copyWithinTarget(uint8_t* out, uint32_t from, uint32_t to, uint32_t size) {
  const uint8_t* source = out + from;
  uint8_t* destination = out + to;
  while (size > 0) {
    const size_t chunk = std::min<size_t>(size, destination - source);
    std::memcpy(destination, source, chunk);
    destination += chunk;
    size -= static_cast<uint32_t>(chunk);
  }
}

}  // namespace

bool VcdiffDecoder::State::flushCopies(uint8_t* out) {
  if (!sourceCopies.empty()) {
    // Counting sort into 1 MiB buckets of the segment: enough order to read
    // each bucket once, in one go when its copies are dense.
    const size_t buckets = (size_t(segmentLength) >> kBucketShift) + 1;
    bucketStart.assign(buckets + 1, 0);
    for (const SourceCopy& copy : sourceCopies) {
      ++bucketStart[((copy.offset - segmentPosition) >> kBucketShift) + 1];
    }
    for (size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    bucketCursor.assign(bucketStart.begin(), bucketStart.end() - 1);
    order.resize(sourceCopies.size());
    for (uint32_t i = 0; i < sourceCopies.size(); ++i) {
      order[bucketCursor[(sourceCopies[i].offset - segmentPosition) >> kBucketShift]++] = i;
    }

    for (size_t b = 0; b < buckets; ++b) {
      uint64_t low = UINT64_MAX;
      uint64_t high = 0;
      uint64_t shortCopies = 0;
      for (uint32_t k = bucketStart[b]; k < bucketStart[b + 1]; ++k) {
        const SourceCopy& copy = sourceCopies[order[k]];
        if (copy.length >= kDirectCopy) {
          if (!source->read(copy.offset, out + copy.destination, copy.length)) return false;
          continue;
        }
        low = std::min(low, copy.offset);
        high = std::max(high, copy.offset + copy.length);
        ++shortCopies;
      }
      if (shortCopies == 0) continue;
      const bool together = shortCopies * kSeparateReadCost >= high - low;
      if (together) {
        bounce.reserve(kBounceSize);
        if (!source->read(low, bounce.data(), high - low)) return false;
      }
      for (uint32_t k = bucketStart[b]; k < bucketStart[b + 1]; ++k) {
        const SourceCopy& copy = sourceCopies[order[k]];
        if (copy.length >= kDirectCopy) continue;
        if (together) {
          std::memcpy(out + copy.destination, bounce.data() + (copy.offset - low), copy.length);
        } else if (!source->read(copy.offset, out + copy.destination, copy.length)) {
          return false;
        }
      }
    }
    sourceCopies.clear();
  }
  // Now that every byte from the old file is in place, the deferred copies
  // within the window can run, in their order.
  for (const TargetCopy& copy : targetCopies) copyWithinTarget(out, copy.from, copy.destination, copy.length);
  targetCopies.clear();
  return true;
}

VcdiffStatus VcdiffDecoder::State::execute() {
  const uint8_t* data = sections[0].bytes;
  const uint8_t* const dataEnd = data + sections[0].length;
  const uint8_t* inst = sections[1].bytes;
  const uint8_t* const instEnd = inst + sections[1].length;
  const uint8_t* addr = sections[2].bytes;
  const uint8_t* const addrEnd = addr + sections[2].length;
  uint8_t* const out = target.data();
  const uint64_t sourceSize = source ? source->size() : 0;
  sourceCopies.clear();
  targetCopies.clear();

  uint32_t near[kNearSize] = {};
  int nextSlot = 0;
  uint32_t same[kSameSize * 256] = {};
  uint32_t position = 0;  // bytes of this window produced so far

  while (inst < instEnd) {
    const CodeEntry& entry = kCodeTable[*inst++];
    for (const Half* half : {&entry.first, &entry.second}) {
      if (half->type == kNoop) continue;
      uint32_t size = half->size;
      if (size == 0 && !readInteger(inst, instEnd, size)) {
        return fail(kVcdiffInvalidInput, "bad size in the instruction section");
      }
      if (size > targetLength - position) {
        return fail(kVcdiffInvalidInput, "instructions overrun the target window");
      }
      switch (half->type) {
        case kAdd:
          if (size > size_t(dataEnd - data)) return fail(kVcdiffInvalidInput, "data section too short");
          std::memcpy(out + position, data, size);
          data += size;
          break;
        case kRun:
          if (data == dataEnd) return fail(kVcdiffInvalidInput, "data section too short");
          std::memset(out + position, *data++, size);
          break;
        case kCopy: {
          // Addresses run over the source segment followed by this window.
          const uint64_t here = uint64_t(segmentLength) + position;
          uint64_t address = 0;
          uint32_t value = 0;
          const int mode = half->mode;
          if (mode >= 2 + kNearSize) {
            if (addr == addrEnd) return fail(kVcdiffInvalidInput, "address section too short");
            address = same[(mode - 2 - kNearSize) * 256 + *addr++];
          } else {
            if (!readInteger(addr, addrEnd, value)) {
              return fail(kVcdiffInvalidInput, "bad integer in the address section");
            }
            if (mode == 0) {
              address = value;
            } else if (mode == 1) {
              if (value > here) return fail(kVcdiffInvalidInput, "copy address before the start");
              address = here - value;
            } else {
              address = uint64_t(near[mode - 2]) + value;
            }
          }
          if (address >= here) return fail(kVcdiffInvalidInput, "copy address beyond the current position");
          // here < 2^32, so the address fits the caches.
          near[nextSlot] = static_cast<uint32_t>(address);
          nextSlot = (nextSlot + 1) % kNearSize;
          same[address % (kSameSize * 256)] = static_cast<uint32_t>(address);

          if (address < segmentLength) {
            if (address + size > segmentLength) {
              return fail(kVcdiffInvalidInput, "copy runs from the source segment into the target");
            }
            if (segmentPosition > sourceSize || address + size > sourceSize - segmentPosition) {
              return fail(kVcdiffSourceTooShort, "source file too short");
            }
            if (size == 0) break;
            if (sourceCopies.size() == kMaxPendingCopies && !flushCopies(out)) {
              return fail(kVcdiffSourceReadFailed, "cannot read the source file");
            }
            sourceCopies.push_back({segmentPosition + address, position, size});
          } else {
            const uint32_t from = static_cast<uint32_t>(address - segmentLength);
            if (targetCopies.size() == kMaxPendingCopies && !flushCopies(out)) {
              return fail(kVcdiffSourceReadFailed, "cannot read the source file");
            }
            if (sourceCopies.empty()) {
              copyWithinTarget(out, from, position, size);
            } else {
              targetCopies.push_back({position, from, size});
            }
          }
          break;
        }
      }
      position += size;
    }
  }
  if (position != targetLength) {
    return fail(kVcdiffInvalidInput, "target window shorter than stated");
  }
  if (data != dataEnd) return fail(kVcdiffInvalidInput, "data section not used up");
  if (addr != addrEnd) return fail(kVcdiffInvalidInput, "address section not used up");
  if (!flushCopies(out)) return fail(kVcdiffSourceReadFailed, "cannot read the source file");
  if ((windowIndicator & kWindowAdler32) && updateAdler32(1, out, targetLength) != checksum) {
    return fail(kVcdiffChecksumMismatch, "target window checksum mismatch");
  }
  phase = Phase::Output;
  return VcdiffStatus::Output;
}

VcdiffDecoder::VcdiffDecoder(VcdiffSource* source) : state_(std::make_unique<State>(source)) {}

VcdiffDecoder::~VcdiffDecoder() = default;

void VcdiffDecoder::setInput(const uint8_t* data, size_t size, bool last) {
  state_->input = data;
  state_->inputEnd = data + size;
  state_->lastInput = last;
}

VcdiffStatus VcdiffDecoder::decode() {
  try {
    return state_->run();
  } catch (const std::bad_alloc&) {
    return state_->fail(kVcdiffOutOfMemory, "out of memory");
  }
}

std::span<const uint8_t> VcdiffDecoder::output() const {
  if (state_->phase != Phase::Output) return {};
  return {state_->target.data(), state_->targetLength};
}

int VcdiffDecoder::errorCode() const { return state_->error; }

const std::string& VcdiffDecoder::errorMessage() const { return state_->message; }

int decodeVcdiff(std::span<const uint8_t> patch, VcdiffSource* source, std::vector<uint8_t>& target,
                 std::string* message) {
  target.clear();
  VcdiffDecoder decoder(source);
  decoder.setInput(patch.data(), patch.size(), true);
  while (true) {
    switch (decoder.decode()) {
      case VcdiffStatus::NeedInput:
        return 0;
      case VcdiffStatus::Output: {
        const std::span<const uint8_t> window = decoder.output();
        target.insert(target.end(), window.begin(), window.end());
        break;
      }
      case VcdiffStatus::Error:
        if (message) *message = decoder.errorMessage();
        return decoder.errorCode();
      default:
        break;
    }
  }
}

}  // namespace Quillmoran
