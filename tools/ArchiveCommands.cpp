/*
 * Registers the extract subcommand, which unpacks an archive through ArchiveManager. The command
 * exits with 2 for a wrong argument count, 1 for any thrown error and 0 on success.
 */
#include <cstdio>
#include <exception>

#include "ToolCommand.h"
#include "base/ErrorContainer.h"
#include "system/ArchiveManager.h"

namespace Quillmoran::tool {

namespace {

int extractCommand(const Arguments& arguments) {
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: quillmoran-tool extract ARCHIVE DIR\n");
    return 2;
  }
  try {
    ArchiveManager::extract(arguments[0], arguments[1]);
    return 0;
  } catch (const ErrorContainer& error) {
    // Flushing first keeps the per-file lines already written ahead of the error when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "error %s: %s\n", error.codeText().c_str(), error.text.c_str());
  } catch (const std::exception& exception) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", exception.what());
  }
  return 1;
}

}  // namespace

std::vector<ToolCommand> archiveCommands() {
  return {{"extract", "ARCHIVE DIR",
           "unpack the 7z archive into the existing folder DIR; \"File : NAME\" per file on standard "
           "output; on failure \"error NNNNN: TEXT\" on standard error and exit 1",
           extractCommand}};
}

}  // namespace Quillmoran::tool
