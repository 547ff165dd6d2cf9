#include "system/SevenZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/OutputFolder.h"
#include "platform/ReadOnlyFile.h"
#include "system/SevenZipCatalogue.h"

namespace Quillmoran {

namespace {

// Large enough that reading the archive costs few system calls, small enough
// to stay in the cache while the decoder consumes it.
constexpr size_t kReadBlockSize = 128 * 1024;

// What libarchive records as errno for an invalid or damaged archive on this
// platform (its ARCHIVE_ERRNO_FILE_FORMAT, which its public header leaves out).
constexpr int kFileFormatError = EILSEQ;

ExtractionStatus makeStatus(int code) {
  switch (code) {
    case kExtractionOk: return {code, "Everything is Ok"};
    case kExtractionUnsupported: return {code, "decoder doesn't support this archive"};
    case kExtractionOutOfMemory: return {code, "can not allocate memory"};
    case kExtractionCrcError: return {code, "CRC error"};
    case kExtractionDataError: return {code, "Data error"};
    case kExtractionFailedWithoutReason: return {code, "Failed without reason"};
    case kExtractionCannotOpenInput: return {code, "can not open input file"};
    case kExtractionCannotOpenOutput: return {code, "can not open output file"};
    case kExtractionCannotWriteOutput: return {code, "can not write output file"};
    case kExtractionCannotCloseOutput: return {code, "can not close output file"};
  }
  return {code, "ERROR"};
}

// Any other decoder result, shown with the decoder's own code.
ExtractionStatus otherDecoderStatus(int result) {
  return {kExtractionOtherError, "ERROR #" + std::to_string(result)};
}

// The entry's name goes into the log line of the failure: control characters
// would break that line in two.
ExtractionStatus unsafeEntryStatus(std::string_view name) {
  std::string text = "unsafe entry ";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    text += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  return {kExtractionUnsafeEntry, text};
}

bool contains(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

ExtractionStatus archiveFailure(struct archive* archive, int result) {
  return decoderFailureStatus(result, archive_errno(archive), archive_error_string(archive));
}

// libarchive converts the UTF-16 names of a 7z catalogue into the charset of
// the calling thread's locale. Switching only this thread to a UTF-8 locale
// for the extraction gives UTF-8 names whatever the process locale is.
class Utf8Locale {
 public:
  Utf8Locale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_ != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8_);
  }
  ~Utf8Locale() {
    if (utf8_ == static_cast<locale_t>(0)) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// The archive as the decoder's seekable input. Each extraction owns its
// buffer, so several extractions can run at once.
struct InputFile {
  explicit InputFile(platform::ReadOnlyFile& file) : file(file) {}
  platform::ReadOnlyFile& file;
  uint64_t position = 0;
  std::unique_ptr<unsigned char[]> block{new unsigned char[kReadBlockSize]};
};

la_ssize_t readInput(struct archive* archive, void* data, const void** buffer) {
  auto* input = static_cast<InputFile*>(data);
  const int64_t got = input->file.readAt(input->position, input->block.get(), kReadBlockSize);
  if (got < 0) {
    archive_set_error(archive, input->file.errorNumber(), "can not read input file");
    return ARCHIVE_FATAL;
  }
  input->position += static_cast<uint64_t>(got);
  *buffer = input->block.get();
  return got;
}

la_int64_t seekInput(struct archive* archive, void* data, la_int64_t offset, int whence) {
  auto* input = static_cast<InputFile*>(data);
  const auto base = static_cast<la_int64_t>(whence == SEEK_SET   ? 0
                                            : whence == SEEK_CUR ? input->position
                                                                 : input->file.size());
  if (offset < -base) {
    archive_set_error(archive, EINVAL, "can not seek input file");
    return ARCHIVE_FATAL;
  }
  input->position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(input->position);
}

// Coder chains that libarchive 3.6 accepts but cannot decode to the end: it
// runs these filters over PPMd, and over LZMA without an end marker, in a way
// that loses the last few bytes of the block, and then calls the archive
// damaged. They are methods the decoder lacks, not damage.
bool decoderLacks(const std::vector<uint64_t>& methods) {
  namespace id = sevenZipMethod;
  const auto has = [&](uint64_t method) {
    for (uint64_t m : methods) {
      if (m == method) return true;
    }
    return false;
  };
  return (has(id::kPpmd) && has(id::kBcj)) ||
         (has(id::kLzma) && (has(id::kArm) || has(id::kArmThumb) || has(id::kPowerPc) ||
                             has(id::kSparc) || has(id::kIa64)));
}

// Splits an entry's name into its elements. A name from a Windows-made
// archive may separate folders with "\"; both separators count, so that a
// ".." cannot hide behind the other one. Empty and "." elements are dropped.
// False when the name is absolute or climbs with "..".
bool splitEntryName(std::string_view name, std::vector<std::string_view>& elements) {
  elements.clear();
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view element = name.substr(start, end - start);
    if (element == "..") return false;
    if (!element.empty() && element != ".") elements.push_back(element);
    start = end + 1;
  }
  return true;
}

class Extraction {
 public:
  Extraction(platform::ReadOnlyFile& archive, const SevenZipCatalogue& catalogue, const std::string& outputFolder)
      : input_(archive), catalogue_(catalogue) {
    tree_.open(outputFolder);
  }

  ExtractionStatus run() {
    archive_ = archive_read_new();
    if (archive_ == nullptr) return makeStatus(kExtractionOutOfMemory);
    archive_read_support_format_7zip(archive_);
    archive_read_set_read_callback(archive_, readInput);
    archive_read_set_seek_callback(archive_, seekInput);
    archive_read_set_callback_data(archive_, &input_);
    const int opened = archive_read_open1(archive_);
    if (opened != ARCHIVE_OK) return archiveFailure(archive_, opened);
    size_t index = 0;

    while (true) {
      struct archive_entry* entry = nullptr;
      const int result = archive_read_next_header(archive_, &entry);
      if (result == ARCHIVE_EOF) return makeStatus(kExtractionOk);
      // A warning here is a name that is not valid UTF-16: writing the file
      // under a mangled name would be wrong too.
      if (result != ARCHIVE_OK) return archiveFailure(archive_, result);
      ExtractionStatus status = extractEntry(entry, index++);
      if (status.code != kExtractionOk) return status;
    }
  }

  ~Extraction() {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

 private:
  ExtractionStatus extractEntry(struct archive_entry* entry, size_t index) {
    // The decoder gives the entries in catalogue order, with their names
    // normalised to composed form; they are written as the catalogue stores
    // them instead, so that a manifest naming the stored bytes finds them.
    std::string name;
    if (index >= catalogue_.entries) return makeStatus(kExtractionDataError);
    if (!catalogue_.nameStarts.empty()) {
      const std::optional<std::string> stored = sevenZipEntryName(catalogue_, index);
      if (!stored) return makeStatus(kExtractionDataError);
      name = *stored;
    } else if (const char* decoded = archive_entry_pathname(entry)) {
      name = decoded;
    }
    const mode_t type = archive_entry_filetype(entry);
    if (!splitEntryName(name, elements_) || (type != AE_IFREG && type != AE_IFDIR) ||
        archive_entry_hardlink(entry) != nullptr) {
      return unsafeEntryStatus(name);
    }
    if (type == AE_IFDIR) {
      std::fputs("\n", stdout);
      return makeStatus(kExtractionOk);
    }
    std::printf("File : %s", name.c_str());
    if (archive_entry_is_encrypted(entry)) return makeStatus(kExtractionUnsupported);

    // Decode the first block before creating the file, so that an entry the
    // decoder rejects at once leaves no file behind.
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(archive_, &block, &size, &offset);
    if (result != ARCHIVE_OK && result != ARCHIVE_EOF) return archiveFailure(archive_, result);

    const bool executable = (archive_entry_perm(entry) & 0111) != 0;
    platform::OutputFile file = tree_.createFile(elements_, executable);
    if (!file.isOpen()) return makeStatus(kExtractionCannotOpenOutput);

    ExtractionStatus status = makeStatus(kExtractionOk);
    la_int64_t written = 0;
    while (result == ARCHIVE_OK) {
      // The decoder hands out the entry's bytes in order, without gaps.
      if (offset != written) {
        status = makeStatus(kExtractionDataError);
        break;
      }
      if (!file.write(block, size)) {
        status = makeStatus(kExtractionCannotWriteOutput);
        break;
      }
      written += static_cast<la_int64_t>(size);
      result = archive_read_data_block(archive_, &block, &size, &offset);
      // The entry's checksum is checked with its last piece: a mismatch comes
      // as a warning, and the file must not stay.
      if (result != ARCHIVE_OK && result != ARCHIVE_EOF) status = archiveFailure(archive_, result);
    }
    if (status.code == kExtractionOk && written != archive_entry_size(entry)) {
      status = makeStatus(kExtractionDataError);
    }
    if (!file.close() && status.code == kExtractionOk) status = makeStatus(kExtractionCannotCloseOutput);
    if (status.code != kExtractionOk) {
      tree_.removeLastFile();
      return status;
    }
    std::fputs("\n", stdout);
    return status;
  }

  InputFile input_;
  const SevenZipCatalogue& catalogue_;
  platform::OutputFolder tree_;
  struct archive* archive_ = nullptr;
  std::vector<std::string_view> elements_;
};

ExtractionStatus catalogueStatus(SevenZipCatalogue::Verdict verdict) {
  using Verdict = SevenZipCatalogue::Verdict;
  switch (verdict) {
    case Verdict::Readable: return makeStatus(kExtractionOk);
    case Verdict::ChecksumMismatch: return makeStatus(kExtractionCrcError);
    case Verdict::Unsupported: return makeStatus(kExtractionUnsupported);
    case Verdict::TooLarge: return makeStatus(kExtractionOutOfMemory);
    case Verdict::NotSevenZip:
    case Verdict::Truncated:
    case Verdict::Malformed: break;
  }
  return makeStatus(kExtractionDataError);
}

ExtractionStatus extractOpenArchive(platform::ReadOnlyFile& archive, const std::string& outputFolder) {
  archive.adviseSequential();
  // The decoder sees only a catalogue we have read and bounded: it trusts
  // the counts and sizes it finds there and allocates for them at once.
  const SevenZipCatalogue catalogue = readSevenZipCatalogue(archive);
  if (catalogue.verdict != SevenZipCatalogue::Verdict::Readable) return catalogueStatus(catalogue.verdict);
  for (const std::vector<uint64_t>& methods : catalogue.folderMethods) {
    if (decoderLacks(methods)) return makeStatus(kExtractionUnsupported);
  }
  Utf8Locale utf8Names;
  Extraction extraction(archive, catalogue, outputFolder);
  return extraction.run();
}

}  // namespace

ExtractionStatus decoderFailureStatus(int result, int errorNumber, const char* message) {
  if (errorNumber == ENOMEM) return makeStatus(kExtractionOutOfMemory);
  if (message == nullptr || *message == '\0') return makeStatus(kExtractionFailedWithoutReason);
  const std::string_view text = message;
  if (contains(text, {"CRC"})) return makeStatus(kExtractionCrcError);
  if (contains(text, {"not supported", "unsupported", "Unsupported", "Unknown codec", "Unexpected codec",
                      "format not recognized", "Invalid options", "Unexpected Property ID"})) {
    return makeStatus(kExtractionUnsupported);
  }
  if (errorNumber == kFileFormatError ||
      contains(text, {"Damaged", "Malformed", "Truncated", "Corrupted", "ecompression failed",
                      "Failed to decode", "conversion Failed", "Invalid", "No progress"})) {
    return makeStatus(kExtractionDataError);
  }
  return otherDecoderStatus(result);
}

ExtractionStatus extractSevenZip(const std::string& archivePath, const std::string& outputFolder) {
  // A FIFO or a device in the archive's place is refused, not waited on.
  platform::ReadOnlyFile archive;
  if (!archive.open(archivePath)) return makeStatus(kExtractionCannotOpenInput);
  try {
    return extractOpenArchive(archive, outputFolder);
  } catch (const std::bad_alloc&) {
    return makeStatus(kExtractionOutOfMemory);
  }
}

}  // namespace Quillmoran
