#include "system/SevenZipCatalogue.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/ReadOnlyFile.h"
#include "system/Crc.h"

namespace Quillmoran {

namespace {

using platform::ReadOnlyFile;
using Verdict = SevenZipCatalogue::Verdict;

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = 32;
// A BCJ2 block packs four streams; every other block one.
constexpr uint64_t kMaxPackStreams = 4 * sevenZipLimit::kEntries;
constexpr uint64_t kMaxCoderStreams = 64;

// Property ids of the catalogue.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kName = 0x11,
  kEncodedHeader = 0x17,
};

// Thrown inside the reader: the archive's verdict, found part way through.
struct Refusal {
  Verdict verdict;
};

[[noreturn]] void refuse(Verdict verdict) { throw Refusal{verdict}; }

uint32_t readLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t readLe64(const unsigned char* p) {
  return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32;
}

// Reads exactly `size` bytes at `offset`; the file was checked to hold them.
void readExactly(ReadOnlyFile& file, uint64_t offset, std::string& buffer, uint64_t size) {
  buffer.resize(size);
  if (file.readAt(offset, buffer.data(), size) != static_cast<int64_t>(size)) refuse(Verdict::Truncated);
}

// Every read is checked against the end of the buffer: the catalogue comes
// from the archive and may lie.
class CatalogueReader {
 public:
  explicit CatalogueReader(const std::string& data)
      : p_(reinterpret_cast<const unsigned char*>(data.data())), left_(data.size()) {}

  uint8_t byte() {
    if (left_ == 0) refuse(Verdict::Malformed);
    --left_;
    return *p_++;
  }

  // The format's variable-length number: the leading one bits of the first
  // byte count the little-endian bytes that follow.
  uint64_t number() {
    const uint8_t first = byte();
    uint64_t value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | uint64_t(first & (mask - 1)) << (8 * i);
      value |= uint64_t(byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }

  // A count of things the decoder will allocate for.
  uint64_t count(uint64_t limit) {
    const uint64_t value = number();
    if (value > limit) refuse(Verdict::TooLarge);
    return value;
  }

  const unsigned char* take(uint64_t size) {
    if (size > left_) refuse(Verdict::Malformed);
    const unsigned char* start = p_;
    p_ += size;
    left_ -= size;
    return start;
  }

 private:
  const unsigned char* p_;
  size_t left_;
};

struct Coder {
  uint64_t method = 0;
  uint64_t inputs = 1;
  std::string properties;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<std::pair<uint64_t, uint64_t>> bindPairs;  // (input, output) within the folder
  std::vector<uint64_t> packedInputs;                   // folder inputs fed by pack streams, in order
  std::vector<uint64_t> unpackSizes;                    // every coder output
  bool hasDigest = false;
  uint32_t digest = 0;
};

struct StreamsInfo {
  uint64_t packPosition = 0;
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
};

// A CRC per item, for the items whose bit is set (or all of them).
void readDigests(CatalogueReader& reader, uint64_t items, std::vector<Folder>* folders) {
  const bool allDefined = reader.byte() != 0;
  const unsigned char* bits = allDefined ? nullptr : reader.take((items + 7) / 8);
  for (uint64_t i = 0; i < items; ++i) {
    if (!allDefined && (bits[i / 8] & (0x80 >> (i % 8))) == 0) continue;
    const uint32_t crc = readLe32(reader.take(4));
    if (folders != nullptr) {
      (*folders)[i].hasDigest = true;
      (*folders)[i].digest = crc;
    }
  }
}

void readPackInfo(CatalogueReader& reader, StreamsInfo& info) {
  info.packPosition = reader.number();
  const uint64_t streams = reader.count(kMaxPackStreams);
  while (true) {
    const uint8_t id = reader.byte();
    if (id == kEnd) return;
    if (id == kSize) {
      info.packSizes.resize(streams);
      for (uint64_t& size : info.packSizes) size = reader.number();
    } else if (id == kCrc) {
      readDigests(reader, streams, nullptr);
    } else {
      refuse(Verdict::Malformed);
    }
  }
}

uint64_t readFolder(CatalogueReader& reader, Folder& folder) {
  const uint64_t count = reader.number();
  if (count == 0 || count > kMaxCoderStreams) refuse(Verdict::Malformed);
  uint64_t inputs = 0;
  uint64_t outputs = 0;
  folder.coders.resize(count);
  for (Coder& coder : folder.coders) {
    const uint8_t flags = reader.byte();
    if ((flags & 0xC0) != 0) refuse(Verdict::Malformed);  // alternative methods: never written
    const unsigned idSize = flags & 0x0F;
    if (idSize > 8) refuse(Verdict::Malformed);
    const unsigned char* id = reader.take(idSize);
    for (unsigned i = 0; i < idSize; ++i) coder.method = coder.method << 8 | id[i];
    uint64_t out = 1;
    if ((flags & 0x10) != 0) {
      coder.inputs = reader.number();
      out = reader.number();
      if (coder.inputs > kMaxCoderStreams || out > kMaxCoderStreams) refuse(Verdict::Malformed);
    }
    inputs += coder.inputs;
    outputs += out;
    if ((flags & 0x20) != 0) {
      const uint64_t size = reader.number();
      coder.properties.assign(reinterpret_cast<const char*>(reader.take(size)), size);
    }
  }
  if (outputs == 0 || inputs + 1 < outputs) refuse(Verdict::Malformed);
  folder.bindPairs.resize(outputs - 1);
  for (auto& [input, output] : folder.bindPairs) {
    input = reader.number();
    output = reader.number();
    if (input >= inputs || output >= outputs) refuse(Verdict::Malformed);
  }
  const uint64_t packed = inputs - folder.bindPairs.size();
  if (packed == 0) refuse(Verdict::Malformed);
  if (packed == 1) {
    for (uint64_t input = 0; input < inputs; ++input) {
      if (std::none_of(folder.bindPairs.begin(), folder.bindPairs.end(),
                       [&](const auto& pair) { return pair.first == input; })) {
        folder.packedInputs.push_back(input);
        break;
      }
    }
    if (folder.packedInputs.empty()) refuse(Verdict::Malformed);
  } else {
    folder.packedInputs.resize(packed);
    for (uint64_t& input : folder.packedInputs) {
      input = reader.number();
      if (input >= inputs) refuse(Verdict::Malformed);
    }
  }
  return outputs;
}

void readUnpackInfo(CatalogueReader& reader, StreamsInfo& info) {
  if (reader.byte() != kFolder) refuse(Verdict::Malformed);
  info.folders.resize(reader.count(sevenZipLimit::kEntries));
  if (reader.byte() != 0) refuse(Verdict::Unsupported);  // folders kept elsewhere: never written
  for (Folder& folder : info.folders) folder.unpackSizes.resize(readFolder(reader, folder));
  if (reader.byte() != kCodersUnpackSize) refuse(Verdict::Malformed);
  for (Folder& folder : info.folders) {
    for (uint64_t& size : folder.unpackSizes) size = reader.number();
  }
  while (true) {
    const uint8_t id = reader.byte();
    if (id == kEnd) return;
    if (id != kCrc) refuse(Verdict::Malformed);
    readDigests(reader, info.folders.size(), &info.folders);
  }
}

// How many files each folder holds. The decoder allocates for their total
// before reading any of them.
void readSubStreamsInfo(CatalogueReader& reader, const StreamsInfo& info) {
  std::vector<uint64_t> streams(info.folders.size(), 1);
  while (true) {
    const uint8_t id = reader.byte();
    if (id == kEnd) return;
    if (id == kNumUnpackStream) {
      uint64_t total = 0;
      for (uint64_t& count : streams) {
        count = reader.count(sevenZipLimit::kEntries);
        total += count;
        if (total > sevenZipLimit::kEntries) refuse(Verdict::TooLarge);
      }
    } else if (id == kSize) {
      for (const uint64_t count : streams) {
        for (uint64_t i = 1; i < count; ++i) reader.number();
      }
    } else if (id == kCrc) {
      uint64_t digests = 0;
      for (size_t f = 0; f < streams.size(); ++f) {
        if (streams[f] != 1 || !info.folders[f].hasDigest) digests += streams[f];
      }
      readDigests(reader, digests, nullptr);
    } else {
      refuse(Verdict::Malformed);
    }
  }
}

void readStreamsInfo(CatalogueReader& reader, StreamsInfo& info) {
  while (true) {
    const uint8_t id = reader.byte();
    if (id == kEnd) return;
    if (id == kPackInfo) {
      readPackInfo(reader, info);
    } else if (id == kUnpackInfo) {
      readUnpackInfo(reader, info);
    } else if (id == kSubStreamsInfo) {
      readSubStreamsInfo(reader, info);
    } else {
      refuse(Verdict::Malformed);
    }
  }
}

// The catalogue itself is stored packed with plain LZMA (behind AES when the
// names are encrypted, which we do not read).
std::string unpackCatalogue(ReadOnlyFile& file, const StreamsInfo& info) {
  if (info.folders.size() != 1 || info.packSizes.size() != 1) refuse(Verdict::Malformed);
  const Folder& folder = info.folders[0];
  if (folder.coders.size() != 1 || folder.coders[0].method != sevenZipMethod::kLzma) {
    refuse(Verdict::Unsupported);
  }
  const uint64_t packedSize = info.packSizes[0];
  const uint64_t size = folder.unpackSizes[0];
  if (packedSize > sevenZipLimit::kCatalogueSize || size > sevenZipLimit::kCatalogueSize) {
    refuse(Verdict::TooLarge);
  }
  if (!folder.hasDigest) refuse(Verdict::Malformed);
  if (info.packPosition > file.size() || packedSize > file.size() - info.packPosition ||
      kStartHeaderSize > file.size() - info.packPosition - packedSize) {
    refuse(Verdict::Truncated);
  }
  std::string packed;
  readExactly(file, kStartHeaderSize + info.packPosition, packed, packedSize);

  const std::string& properties = folder.coders[0].properties;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(properties.data()),
                             properties.size()) != LZMA_OK) {
    refuse(Verdict::Malformed);
  }
  // No match reaches farther back than the output's size, so a dictionary
  // of that size decodes it all; an archive cannot make us allocate more.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const uint64_t enough = std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN);
  if (options->dict_size > enough) options->dict_size = static_cast<uint32_t>(enough);
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret ready = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  if (ready == LZMA_MEM_ERROR) throw std::bad_alloc();
  if (ready != LZMA_OK) refuse(Verdict::Malformed);
  std::string catalogue(size, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  stream.next_out = reinterpret_cast<uint8_t*>(catalogue.data());
  stream.avail_out = catalogue.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out > 0) {
    result = lzma_code(&stream, LZMA_FINISH);
    if (result == LZMA_OK && stream.avail_in == 0) break;
  }
  const bool complete = stream.avail_out == 0;
  lzma_end(&stream);
  if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
  if (!complete) refuse(Verdict::Malformed);
  // Damaged packed bytes can decode to a plausible catalogue: only its
  // checksum tells.
  if (updateCrc(0, catalogue.data(), catalogue.size()) != folder.digest) refuse(Verdict::ChecksumMismatch);
  return catalogue;
}

// The side streams of a BCJ2 coder (call and jump targets, range coder) are
// decoded whole into memory before the block's first byte comes out.
uint64_t bcj2SideStreams(const StreamsInfo& info, size_t folderIndex, uint64_t firstPackStream) {
  const Folder& folder = info.folders[folderIndex];
  uint64_t total = 0;
  uint64_t firstInput = 0;
  for (const Coder& coder : folder.coders) {
    if (coder.method == sevenZipMethod::kBcj2) {
      for (uint64_t input = firstInput + 1; input < firstInput + coder.inputs; ++input) {
        uint64_t size = 0;
        const auto bound = std::find_if(folder.bindPairs.begin(), folder.bindPairs.end(),
                                        [&](const auto& pair) { return pair.first == input; });
        if (bound != folder.bindPairs.end()) {
          size = folder.unpackSizes[bound->second];
        } else {
          const auto packed = std::find(folder.packedInputs.begin(), folder.packedInputs.end(), input);
          const uint64_t stream = firstPackStream + (packed - folder.packedInputs.begin());
          if (packed == folder.packedInputs.end() || stream >= info.packSizes.size()) {
            refuse(Verdict::Malformed);
          }
          size = info.packSizes[stream];
        }
        total += std::min(size, sevenZipLimit::kBcj2SideStreams + 1);
      }
    }
    firstInput += coder.inputs;
  }
  return total;
}

void readFilesInfo(CatalogueReader& reader, SevenZipCatalogue& result) {
  result.entries = reader.count(sevenZipLimit::kEntries);
  while (true) {
    const uint8_t type = reader.byte();
    if (type == kEnd) return;
    const uint64_t size = reader.number();
    const unsigned char* data = reader.take(size);
    if (type != kName) continue;
    if (size == 0 || data[0] != 0) refuse(Verdict::Unsupported);  // names kept elsewhere
    result.names.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    result.nameStarts.clear();
    const std::string& names = result.names;
    if (names.size() % 2 != 0) refuse(Verdict::Malformed);
    size_t start = 0;
    for (size_t at = 0; at < names.size(); at += 2) {
      if (names[at] != 0 || names[at + 1] != 0) continue;
      if (result.nameStarts.size() == result.entries) refuse(Verdict::Malformed);
      result.nameStarts.push_back(static_cast<uint32_t>(start));
      start = at + 2;
    }
    if (start != names.size() || result.nameStarts.size() != result.entries) refuse(Verdict::Malformed);
  }
}

void readCatalogue(ReadOnlyFile& file, SevenZipCatalogue& result) {
  std::string start;
  const uint64_t fileSize = file.size();
  readExactly(file, 0, start, std::min<uint64_t>(fileSize, kStartHeaderSize));
  if (start.empty() || std::memcmp(start.data(), kSignature, std::min(start.size(), sizeof kSignature)) != 0) {
    refuse(Verdict::NotSevenZip);
  }
  if (start.size() < kStartHeaderSize) refuse(Verdict::Truncated);
  const auto* header = reinterpret_cast<const unsigned char*>(start.data());
  if (updateCrc(0, header + 12, 20) != readLe32(header + 8)) refuse(Verdict::ChecksumMismatch);

  const uint64_t offset = readLe64(header + 12);
  const uint64_t size = readLe64(header + 20);
  if (size == 0) return;  // an archive without entries
  if (offset > fileSize || size > fileSize || kStartHeaderSize + offset + size > fileSize) {
    refuse(Verdict::Truncated);
  }
  if (size > sevenZipLimit::kCatalogueSize) refuse(Verdict::TooLarge);
  std::string catalogue;
  readExactly(file, kStartHeaderSize + offset, catalogue, size);
  if (updateCrc(0, catalogue.data(), catalogue.size()) != readLe32(header + 28)) {
    refuse(Verdict::ChecksumMismatch);
  }
  if (!catalogue.empty() && static_cast<uint8_t>(catalogue[0]) == kEncodedHeader) {
    CatalogueReader reader(catalogue);
    reader.byte();
    StreamsInfo packed;
    readStreamsInfo(reader, packed);
    catalogue = unpackCatalogue(file, packed);
  }

  CatalogueReader reader(catalogue);
  if (reader.byte() != kHeader) refuse(Verdict::Malformed);
  StreamsInfo info;
  while (true) {
    const uint8_t id = reader.byte();
    if (id == kEnd) break;
    if (id == kArchiveProperties) {
      while (reader.byte() != kEnd) reader.take(reader.number());
    } else if (id == kMainStreamsInfo) {
      readStreamsInfo(reader, info);
    } else if (id == kFilesInfo) {
      readFilesInfo(reader, result);
    } else if (id == kAdditionalStreamsInfo) {
      refuse(Verdict::Unsupported);  // never written by 7-Zip today
    } else {
      refuse(Verdict::Malformed);
    }
  }

  uint64_t firstPackStream = 0;
  for (size_t f = 0; f < info.folders.size(); ++f) {
    if (bcj2SideStreams(info, f, firstPackStream) > sevenZipLimit::kBcj2SideStreams) {
      refuse(Verdict::TooLarge);
    }
    firstPackStream += info.folders[f].packedInputs.size();
    std::vector<uint64_t> methods;
    for (const Coder& coder : info.folders[f].coders) methods.push_back(coder.method);
    result.folderMethods.push_back(std::move(methods));
  }
}

}  // namespace

SevenZipCatalogue readSevenZipCatalogue(ReadOnlyFile& file) {
  SevenZipCatalogue result;
  try {
    readCatalogue(file, result);
    result.verdict = Verdict::Readable;
  } catch (const Refusal& refusal) {
    result = SevenZipCatalogue();
    result.verdict = refusal.verdict;
  }
  return result;
}

std::optional<std::string> sevenZipEntryName(const SevenZipCatalogue& catalogue, size_t index) {
  if (index >= catalogue.nameStarts.size()) return std::nullopt;
  const auto* units = reinterpret_cast<const unsigned char*>(catalogue.names.data());
  std::string name;
  for (size_t at = catalogue.nameStarts[index];; at += 2) {
    uint32_t code = units[at] | units[at + 1] << 8;
    if (code == 0) return name;
    if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;  // a low surrogate alone
    if (code >= 0xD800 && code <= 0xDBFF) {
      const uint32_t low = units[at + 2] | units[at + 3] << 8;  // the terminator at worst
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    if (code < 0x80) {
      name += static_cast<char>(code);
    } else if (code < 0x800) {
      name += static_cast<char>(0xC0 | code >> 6);
      name += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      name += static_cast<char>(0xE0 | code >> 12);
      name += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      name += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      name += static_cast<char>(0xF0 | code >> 18);
      name += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      name += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      name += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
}

}  // namespace Quillmoran
