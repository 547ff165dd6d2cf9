#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Quillmoran::publish {

// One file of a game folder.
struct GameFile {
  std::string name;             // relative to the game folder, "/" between folders
  std::filesystem::path path;   // where its bytes are read (a link's target)
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Every file of a game folder, sorted by name, with its size and CRC-32.
// Folders that hold no file are not listed: packages carry files only.
// Refused with PublishError: a symbolic link that leads outside the folder
// (or nowhere, or to a folder), anything that is neither a file nor a folder,
// and names that a package or a manifest cannot carry (not UTF-8, control
// characters, "\").
std::vector<GameFile> scanGameTree(const std::filesystem::path& root);

// True when the two files hold the same bytes; reads both only when their
// sizes agree.
bool sameContent(const GameFile& a, const GameFile& b);

}  // namespace Quillmoran::publish
