/*
 * Registers the apply-patch subcommand, which needs exactly three arguments and passes them to
 * applyDeltaPatch, turning a zero result into exit code 0 and any other result into 1.
 */
#include <cstdio>

#include "ToolCommand.h"
#include "system/DeltaPatch.h"

namespace Quillmoran::tool {

namespace {

int applyPatchCommand(const Arguments& arguments) {
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: quillmoran-tool apply-patch OLD PATCH OUT\n");
    return 2;
  }
  return applyDeltaPatch(arguments[0], arguments[1], arguments[2]) == 0 ? 0 : 1;
}

}  // namespace

std::vector<ToolCommand> patchCommands() {
  return {{"apply-patch", "OLD PATCH OUT",
           "rebuild OUT from OLD and a VCDIFF patch (as xdelta3 writes them); progress on standard error",
           applyPatchCommand}};
}

}  // namespace Quillmoran::tool
