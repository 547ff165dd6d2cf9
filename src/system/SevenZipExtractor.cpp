#include "system/SevenZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "system/SevenZipCatalogue.h"

namespace Quillmoran {

namespace {

// Large enough that reading the archive costs few system calls, small enough
// to stay in the cache while the decoder consumes it.
constexpr size_t kReadBlockSize = 128 * 1024;
constexpr size_t kMaxWriteSize = 16 * 1024 * 1024;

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
  int fd = -1;
  std::unique_ptr<unsigned char[]> block{new unsigned char[kReadBlockSize]};
};

la_ssize_t readInput(struct archive* archive, void* data, const void** buffer) {
  auto* input = static_cast<InputFile*>(data);
  while (true) {
    const ssize_t got = ::read(input->fd, input->block.get(), kReadBlockSize);
    if (got >= 0) {
      *buffer = input->block.get();
      return got;
    }
    if (errno != EINTR) {
      archive_set_error(archive, errno, "can not read input file");
      return ARCHIVE_FATAL;
    }
  }
}

la_int64_t seekInput(struct archive* archive, void* data, la_int64_t offset, int whence) {
  auto* input = static_cast<InputFile*>(data);
  const off_t position = ::lseek(input->fd, offset, whence);
  if (position < 0) {
    archive_set_error(archive, errno, "can not seek input file");
    return ARCHIVE_FATAL;
  }
  return position;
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

// The output folder, and the folders and files below it. Every element is
// opened relative to its parent without following symbolic links, so no entry
// reaches outside the output folder, even through a link that was there
// before the extraction.
class OutputTree {
 public:
  explicit OutputTree(const std::string& root)
      : rootFd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OutputTree() {
    closeParent();
    if (rootFd_ >= 0) ::close(rootFd_);
  }
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // Creates the parent folders of the file named by `elements` (existing ones
  // are fine) and the file itself, replacing a file of that name. Returns its
  // descriptor, or -1.
  int createFile(const std::vector<std::string_view>& elements, mode_t mode) {
    if (rootFd_ < 0 || elements.empty()) return -1;
    if (!openParent(elements)) return -1;
    leaf_.assign(elements.back());
    // A new file rather than a truncated one: whatever had the name before (a
    // link to a file elsewhere, a hard link, a FIFO) is never written through.
    // A folder of that name stays, and the creation fails.
    ::unlinkat(parentFd_, leaf_.c_str(), 0);
    return ::openat(parentFd_, leaf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }

  // Removes the file that the last createFile made.
  void removeLastFile() {
    if (parentFd_ >= 0) ::unlinkat(parentFd_, leaf_.c_str(), 0);
  }

 private:
  bool openParent(const std::vector<std::string_view>& elements) {
    std::string parent;
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
      parent.append(elements[i]);
      parent.push_back('/');
    }
    // Entries of one folder usually follow each other: keep its descriptor.
    if (parentFd_ >= 0 && parent == parentPath_) return true;
    closeParent();
    int fd = rootFd_;
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
      const std::string element(elements[i]);
      ::mkdirat(fd, element.c_str(), 0777);  // failures surface at the open below
      const int next = ::openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd != rootFd_) ::close(fd);
      if (next < 0) return false;
      fd = next;
    }
    parentFd_ = fd == rootFd_ ? ::dup(rootFd_) : fd;
    parentPath_ = std::move(parent);
    return parentFd_ >= 0;
  }

  void closeParent() {
    if (parentFd_ >= 0) ::close(parentFd_);
    parentFd_ = -1;
    parentPath_.clear();
  }

  int rootFd_;
  int parentFd_ = -1;
  std::string parentPath_;
  std::string leaf_;
};

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size < kMaxWriteSize ? size : kMaxWriteSize);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

class Extraction {
 public:
  Extraction(int inputFd, const std::string& outputFolder) : tree_(outputFolder) {
    input_.fd = inputFd;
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

    while (true) {
      struct archive_entry* entry = nullptr;
      const int result = archive_read_next_header(archive_, &entry);
      if (result == ARCHIVE_EOF) return makeStatus(kExtractionOk);
      // A warning here is a name that is not valid UTF-16: writing the file
      // under a mangled name would be wrong too.
      if (result != ARCHIVE_OK) return archiveFailure(archive_, result);
      ExtractionStatus status = extractEntry(entry);
      if (status.code != kExtractionOk) return status;
    }
  }

  ~Extraction() {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

 private:
  ExtractionStatus extractEntry(struct archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    const std::string_view name = rawName != nullptr ? rawName : "";
    const mode_t type = archive_entry_filetype(entry);
    if (!splitEntryName(name, elements_) || (type != AE_IFREG && type != AE_IFDIR) ||
        archive_entry_hardlink(entry) != nullptr) {
      return unsafeEntryStatus(name);
    }
    if (type == AE_IFDIR) {
      std::fputs("\n", stdout);
      return makeStatus(kExtractionOk);
    }
    std::printf("File : %.*s", static_cast<int>(name.size()), name.data());
    if (archive_entry_is_encrypted(entry)) return makeStatus(kExtractionUnsupported);

    // Decode the first block before creating the file, so that an entry the
    // decoder rejects at once leaves no file behind.
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(archive_, &block, &size, &offset);
    if (result != ARCHIVE_OK && result != ARCHIVE_EOF) return archiveFailure(archive_, result);

    const bool executable = (archive_entry_perm(entry) & 0111) != 0;
    const int fd = tree_.createFile(elements_, executable ? 0777 : 0666);
    if (fd < 0) return makeStatus(kExtractionCannotOpenOutput);

    ExtractionStatus status = makeStatus(kExtractionOk);
    la_int64_t written = 0;
    while (result == ARCHIVE_OK) {
      // The decoder hands out the entry's bytes in order, without gaps.
      if (offset != written) {
        status = makeStatus(kExtractionDataError);
        break;
      }
      if (!writeAll(fd, static_cast<const unsigned char*>(block), size)) {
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
    if (::close(fd) != 0 && status.code == kExtractionOk) status = makeStatus(kExtractionCannotCloseOutput);
    if (status.code != kExtractionOk) {
      tree_.removeLastFile();
      return status;
    }
    std::fputs("\n", stdout);
    return status;
  }

  InputFile input_;
  OutputTree tree_;
  struct archive* archive_ = nullptr;
  std::vector<std::string_view> elements_;
};

ExtractionStatus extractOpenArchive(int fd, const std::string& outputFolder) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return makeStatus(kExtractionCannotOpenInput);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // libarchive reads past a damaged start header: the checksum that protects
  // it is ours to check.
  const SevenZipCatalogue catalogue = readSevenZipCatalogue(fd);
  // libarchive gives no reason for a file cut short; it is damage.
  if (catalogue.truncated) return makeStatus(kExtractionDataError);
  if (catalogue.signatureFound && !catalogue.startHeaderIntact) return makeStatus(kExtractionCrcError);
  for (const std::vector<uint64_t>& methods : catalogue.folderMethods) {
    if (decoderLacks(methods)) return makeStatus(kExtractionUnsupported);
  }
  Utf8Locale utf8Names;
  Extraction extraction(fd, outputFolder);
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
  const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return makeStatus(kExtractionCannotOpenInput);
  ExtractionStatus result;
  try {
    result = extractOpenArchive(fd, outputFolder);
  } catch (const std::bad_alloc&) {
    result = makeStatus(kExtractionOutOfMemory);
  }
  ::close(fd);
  return result;
}

}  // namespace Quillmoran
