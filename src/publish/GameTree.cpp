/*
 * Lists every regular file under a game folder, with its name relative to the folder, the path its
 * bytes come from, its size and its CRC-32. It can also compare two listed files byte for byte.
 * The walk resolves the root first and follows symbolic links only to regular files inside that
 * resolved root. It refuses names that fail the UTF-8 or character checks, and returns the list
 * sorted by name.
 */
#include "publish/GameTree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/ReadOnlyFile.h"
#include "publish/PublishError.h"
#include "system/Crc.h"

namespace Quillmoran::publish {

namespace {

namespace fs = std::filesystem;

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the sequence length. For "é" (C3 A9), C3 >> 5 is 6, so the length is 2;
    // the lead byte keeps C3 & 1F = 3, and adding A9's low six bits gives E9.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kSmallest is indexed by length, so the bytes C0 80 decode to 0, which is below 0x80, and are
    // refused as overlong.
    if (point < kSmallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

void checkName(const std::string& name, const fs::path& root) {
  const std::string where = " in " + root.string() + ": ";
  if (!isUtf8(name)) throw PublishError("a file name is not valid UTF-8" + where + name);
  for (const char c : name) {
    // Bytes of multibyte sequences are all 0x80 or above, so only single-byte control characters
    // and DEL are caught here.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw PublishError("a file name holds a control character" + where + name);
    }
  }
  // The extractor reads "\" as a folder separator: the file would land elsewhere.
  if (name.find('\\') != std::string::npos) throw PublishError("a file name holds \"\\\"" + where + name);
}

// Compares path components, not characters: "/game/a" is inside "/game" but "/gamex/a" is not.
// Both paths must be canonical for the test to hold.
bool isInside(const fs::path& path, const fs::path& folder) {
  const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

std::vector<GameFile> scanGameTree(const fs::path& rootGiven) {
  std::error_code error;
  // Made canonical so that link targets, which are also canonical, can be tested against it.
  const fs::path root = fs::canonical(rootGiven, error);
  if (error || !fs::is_directory(root)) throw PublishError(rootGiven.string() + " is not a folder");
  std::vector<GameFile> files;
  fs::recursive_directory_iterator walk(root, error);
  if (error) throw PublishError("cannot read " + rootGiven.string() + ": " + error.message());
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // An iteration error leaves the loop and is thrown after it.
    if (error) break;
    const fs::directory_entry& entry = *walk;
    GameFile file;
    // Taken relative to the resolved root, with "/" between folders.
    file.name = entry.path().lexically_relative(root).generic_string();
    const fs::file_status own = entry.symlink_status(error);
    if (error) break;
    if (fs::is_symlink(own)) {
      const fs::path target = fs::canonical(entry.path(), error);
      if (error) throw PublishError("a symbolic link leads nowhere: " + entry.path().string());
      if (!isInside(target, root)) {
        throw PublishError("a symbolic link leads outside the game folder: " + entry.path().string() + " -> " +
                           target.string());
      }
      if (!fs::is_regular_file(target)) {
        throw PublishError("a symbolic link does not lead to a file: " + entry.path().string());
      }
      // Reading from the target makes the size and CRC those of the linked file.
      file.path = target;
    } else if (fs::is_directory(own)) {
      // Folders are not listed, but the walk still goes into them.
      continue;
    } else if (fs::is_regular_file(own)) {
      file.path = entry.path();
    } else {
      throw PublishError("neither a file nor a folder: " + entry.path().string());
    }
    checkName(file.name, rootGiven);
    file.size = fs::file_size(file.path, error);
    if (error || !readFileCrc(file.path, file.crc)) throw PublishError("cannot read " + entry.path().string());
    files.push_back(std::move(file));
  }
  if (error) throw PublishError("cannot read " + rootGiven.string() + ": " + error.message());
  // Sorted by std::string comparison, which is byte by byte.
  std::sort(files.begin(), files.end(), [](const GameFile& a, const GameFile& b) { return a.name < b.name; });
  return files;
}

bool sameContent(const GameFile& a, const GameFile& b) {
  // Size and CRC rule out most differing pairs before anything is read.
  if (a.size != b.size || a.crc != b.crc) return false;
  platform::ReadOnlyFile first, second;
  if (!first.open(a.path) || !second.open(b.path)) throw PublishError("cannot read " + a.name);
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> left(new char[kBlock]), right(new char[kBlock]);
  for (uint64_t offset = 0;; offset += kBlock) {
    const int64_t got = first.readAt(offset, left.get(), kBlock);
    const int64_t other = second.readAt(offset, right.get(), kBlock);
    if (got < 0 || other < 0) throw PublishError("cannot read " + a.name);
    // readAt fills the block unless end of file comes first, so differing counts mean differing
    // lengths. Both reaching 0 together means every byte matched.
    if (got != other || std::memcmp(left.get(), right.get(), static_cast<size_t>(got)) != 0) return false;
    if (got == 0) return true;
  }
}

}  // namespace Quillmoran::publish
