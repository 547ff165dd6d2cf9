/*
 * Provides the crc subcommand, which prints one CRC-32 line per file named.
 */
#include <cstdio>

#include "ToolCommand.h"
#include "system/Crc.h"

namespace Quillmoran::tool {

namespace {

int crcCommand(const Arguments& arguments) {
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: quillmoran-tool crc FILE...\n");
    return 2;
  }
  int result = 0;
  for (const std::string& path : arguments) {
    uint32_t crc = 0;
    // An unreadable file still gets its line, and it makes the exit status 1.
    if (!readFileCrc(path, crc)) result = 1;
    // %08X pads with zeros, so a CRC of 0x1F prints as 0000001F.
    std::printf("%08X  %s\n", crc, path.c_str());
  }
  return result;
}

}  // namespace

std::vector<ToolCommand> checksumCommands() {
  return {{"crc", "FILE...", "CRC-32 of each file: eight hex digits, two blanks, the path", crcCommand}};
}

}  // namespace Quillmoran::tool
