#include "system/SevenZipCatalogue.h"

#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "system/Crc.h"

namespace Quillmoran {

namespace {

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = 32;
// A catalogue holds names and sizes; even an archive of a whole game stays far
// below this. Larger claims are left to the decoder.
constexpr uint64_t kMaxCatalogueSize = 64 * 1024 * 1024;
// Folders, coders and streams. An archive with more (one folder per file of a
// huge non-solid archive) is left to the decoder.
constexpr uint64_t kMaxCount = 1 << 16;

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
  kEncodedHeader = 0x17,
};

uint32_t readLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t readLe64(const unsigned char* p) {
  return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32;
}

// Reads up to `size` bytes; `buffer` keeps what there was.
bool readAt(int fd, uint64_t offset, std::string& buffer, uint64_t size) {
  buffer.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  buffer.resize(done);
  return done == size;
}

// Every read is checked against the end of the buffer: the catalogue comes
// from the archive and may lie.
class CatalogueReader {
 public:
  explicit CatalogueReader(const std::string& data)
      : p_(reinterpret_cast<const unsigned char*>(data.data())), left_(data.size()) {}

  bool byte(uint8_t& value) {
    if (left_ == 0) return false;
    value = *p_++;
    --left_;
    return true;
  }

  // The format's variable-length number: the leading one bits of the first
  // byte count the little-endian bytes that follow.
  bool number(uint64_t& value) {
    uint8_t first = 0;
    if (!byte(first)) return false;
    value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        value |= uint64_t(first & (mask - 1)) << (8 * i);
        return true;
      }
      uint8_t next = 0;
      if (!byte(next)) return false;
      value |= uint64_t(next) << (8 * i);
      mask >>= 1;
    }
    return true;
  }

  bool count(uint64_t& value) { return number(value) && value <= kMaxCount && value <= left_; }

  bool skip(uint64_t size) {
    if (size > left_) return false;
    p_ += size;
    left_ -= size;
    return true;
  }

  bool bytes(uint64_t size, std::string& out) {
    if (size > left_) return false;
    out.assign(reinterpret_cast<const char*>(p_), size);
    return skip(size);
  }

 private:
  const unsigned char* p_;
  size_t left_;
};

struct Coder {
  uint64_t method = 0;
  std::string properties;
};

struct StreamsInfo {
  uint64_t packPosition = 0;
  std::vector<uint64_t> packSizes;
  std::vector<std::vector<Coder>> folders;
  std::vector<uint64_t> unpackSizes;  // every coder output of every folder
  std::vector<std::optional<uint32_t>> folderDigests;  // CRC of each folder's output
};

// A CRC per item, for the items whose bit is set (or all of them).
bool readDigests(CatalogueReader& reader, uint64_t items, std::vector<std::optional<uint32_t>>& digests) {
  uint8_t allDefined = 0;
  if (!reader.byte(allDefined)) return false;
  std::vector<bool> defined(items, allDefined != 0);
  if (allDefined == 0) {
    uint8_t bits = 0;
    for (uint64_t i = 0; i < items; ++i) {
      if (i % 8 == 0 && !reader.byte(bits)) return false;
      defined[i] = (bits & (0x80 >> (i % 8))) != 0;
    }
  }
  digests.assign(items, std::nullopt);
  for (uint64_t i = 0; i < items; ++i) {
    std::string crc;
    if (defined[i] && !reader.bytes(4, crc)) return false;
    if (defined[i]) digests[i] = readLe32(reinterpret_cast<const unsigned char*>(crc.data()));
  }
  return true;
}

bool readPackInfo(CatalogueReader& reader, StreamsInfo& info) {
  uint64_t streams = 0;
  if (!reader.number(info.packPosition) || !reader.count(streams)) return false;
  while (true) {
    uint8_t id = 0;
    if (!reader.byte(id)) return false;
    if (id == kEnd) return true;
    if (id == kSize) {
      info.packSizes.resize(streams);
      for (uint64_t& size : info.packSizes) {
        if (!reader.number(size)) return false;
      }
    } else {
      std::vector<std::optional<uint32_t>> ignored;
      if (id != kCrc || !readDigests(reader, streams, ignored)) return false;
    }
  }
}

bool readFolder(CatalogueReader& reader, std::vector<Coder>& coders, uint64_t& outputs) {
  uint64_t count = 0;
  if (!reader.count(count) || count == 0 || count > 64) return false;
  uint64_t inputs = 0;
  outputs = 0;
  coders.resize(count);
  for (Coder& coder : coders) {
    uint8_t flags = 0;
    if (!reader.byte(flags) || (flags & 0xC0) != 0) return false;  // alternative methods: never written
    const unsigned idSize = flags & 0x0F;
    if (idSize > 8) return false;
    for (unsigned i = 0; i < idSize; ++i) {
      uint8_t part = 0;
      if (!reader.byte(part)) return false;
      coder.method = coder.method << 8 | part;
    }
    uint64_t in = 1, out = 1;
    if ((flags & 0x10) != 0 && (!reader.number(in) || !reader.number(out) || in > 64 || out > 64)) return false;
    inputs += in;
    outputs += out;
    uint64_t propertiesSize = 0;
    if ((flags & 0x20) != 0 && (!reader.number(propertiesSize) || !reader.bytes(propertiesSize, coder.properties))) {
      return false;
    }
  }
  if (outputs == 0 || inputs < outputs - 1) return false;
  const uint64_t bindPairs = outputs - 1;
  for (uint64_t i = 0; i < 2 * bindPairs; ++i) {
    uint64_t index = 0;
    if (!reader.number(index)) return false;
  }
  const uint64_t packed = inputs - bindPairs;
  if (packed == 0) return false;
  for (uint64_t i = 0; packed > 1 && i < packed; ++i) {
    uint64_t index = 0;
    if (!reader.number(index)) return false;
  }
  return true;
}

bool readUnpackInfo(CatalogueReader& reader, StreamsInfo& info) {
  uint8_t id = 0, external = 0;
  uint64_t count = 0;
  if (!reader.byte(id) || id != kFolder || !reader.count(count) || !reader.byte(external) || external != 0) {
    return false;
  }
  uint64_t outputs = 0;
  info.folders.resize(count);
  for (std::vector<Coder>& coders : info.folders) {
    uint64_t folderOutputs = 0;
    if (!readFolder(reader, coders, folderOutputs)) return false;
    outputs += folderOutputs;
    if (outputs > kMaxCount) return false;
  }
  if (!reader.byte(id) || id != kCodersUnpackSize) return false;
  info.unpackSizes.resize(outputs);
  for (uint64_t& size : info.unpackSizes) {
    if (!reader.number(size)) return false;
  }
  while (true) {
    if (!reader.byte(id)) return false;
    if (id == kEnd) return true;
    if (id != kCrc || !readDigests(reader, count, info.folderDigests)) return false;
  }
}

// Reads a streams record up to its folders; what follows them is not needed.
bool readStreamsInfo(CatalogueReader& reader, StreamsInfo& info) {
  while (true) {
    uint8_t id = 0;
    if (!reader.byte(id)) return false;
    if (id == kPackInfo) {
      if (!readPackInfo(reader, info)) return false;
    } else if (id == kUnpackInfo) {
      return readUnpackInfo(reader, info);
    } else {
      return id == kEnd || id == kSubStreamsInfo;  // no folders at all
    }
  }
}

// The catalogue itself is usually stored compressed with plain LZMA.
bool decodeCatalogue(int fd, const StreamsInfo& info, std::string& catalogue) {
  if (info.folders.size() != 1 || info.folders[0].size() != 1 || info.packSizes.size() != 1 ||
      info.unpackSizes.size() != 1) {
    return false;
  }
  const Coder& coder = info.folders[0][0];
  const uint64_t packedSize = info.packSizes[0];
  const uint64_t size = info.unpackSizes[0];
  if (coder.method != sevenZipMethod::kLzma || packedSize > kMaxCatalogueSize || size > kMaxCatalogueSize ||
      info.packPosition > (uint64_t(1) << 62)) {
    return false;
  }
  std::string packed;
  if (!readAt(fd, kStartHeaderSize + info.packPosition, packed, packedSize)) return false;

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(coder.properties.data()),
                             coder.properties.size()) != LZMA_OK) {
    return false;
  }
  // No match reaches farther back than the output's size, so a dictionary
  // of that size decodes it all; an archive cannot make us allocate more.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const uint64_t enough = size < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : size;
  if (options->dict_size > enough) options->dict_size = static_cast<uint32_t>(enough);
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret ready = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  if (ready != LZMA_OK) return false;
  catalogue.resize(size);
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
  // Damaged packed bytes can decode to a plausible catalogue: only its
  // checksum tells.
  return complete && info.folderDigests.size() == 1 && info.folderDigests[0] &&
         updateCrc(0, catalogue.data(), catalogue.size()) == *info.folderDigests[0];
}

}  // namespace

SevenZipCatalogue readSevenZipCatalogue(int fd) {
  SevenZipCatalogue result;
  std::string start;
  const bool whole = readAt(fd, 0, start, kStartHeaderSize);
  if (start.empty() || std::memcmp(start.data(), kSignature, std::min(start.size(), sizeof kSignature)) != 0) {
    return result;
  }
  result.signatureFound = start.size() >= sizeof kSignature;
  if (!whole) {
    result.truncated = true;
    return result;
  }
  const auto* header = reinterpret_cast<const unsigned char*>(start.data());
  result.startHeaderIntact = updateCrc(0, header + 12, 20) == readLe32(header + 8);
  if (!result.startHeaderIntact) return result;

  const uint64_t offset = readLe64(header + 12);
  const uint64_t size = readLe64(header + 20);
  if (size == 0) {  // an archive without entries
    result.foldersKnown = true;
    return result;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) return result;
  const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
  if (offset > fileSize || size > fileSize || kStartHeaderSize + offset + size > fileSize) {
    result.truncated = true;
    return result;
  }
  if (size > kMaxCatalogueSize) return result;
  std::string catalogue;
  if (!readAt(fd, kStartHeaderSize + offset, catalogue, size) ||
      updateCrc(0, catalogue.data(), catalogue.size()) != readLe32(header + 28)) {
    return result;
  }

  uint8_t id = 0;
  {
    CatalogueReader reader(catalogue);
    if (!reader.byte(id)) return result;
    if (id == kEncodedHeader) {
      StreamsInfo packedCatalogue;
      if (!readStreamsInfo(reader, packedCatalogue)) return result;
      std::string decoded;
      if (!decodeCatalogue(fd, packedCatalogue, decoded)) return result;
      catalogue.swap(decoded);
    }
  }
  CatalogueReader reader(catalogue);
  if (!reader.byte(id) || id != kHeader) return result;
  while (true) {
    if (!reader.byte(id)) return result;
    if (id == kArchiveProperties) {
      while (true) {
        uint8_t type = 0;
        uint64_t propertySize = 0;
        if (!reader.byte(type)) return result;
        if (type == kEnd) break;
        if (!reader.number(propertySize) || !reader.skip(propertySize)) return result;
      }
    } else if (id == kMainStreamsInfo) {
      StreamsInfo info;
      if (!readStreamsInfo(reader, info)) return result;
      for (const std::vector<Coder>& coders : info.folders) {
        std::vector<uint64_t> methods;
        for (const Coder& coder : coders) methods.push_back(coder.method);
        result.folderMethods.push_back(std::move(methods));
      }
      result.foldersKnown = true;
      return result;
    } else if (id == kFilesInfo || id == kEnd) {  // only empty files and folders
      result.foldersKnown = true;
      return result;
    } else {
      return result;  // additional streams and the like: not written by 7-Zip today
    }
  }
}

}  // namespace Quillmoran
