/*
 * Gathers the subcommands of every area into one list. It prints help when there is no command or
 * a help flag, and otherwise runs the subcommand named by the first argument with the arguments
 * after it. A missing or unknown command exits with 2, and help and subcommand results pass
 * through checkedExit.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ToolCommand.h"

namespace {

using namespace Quillmoran::tool;

std::vector<ToolCommand> allCommands() {
  std::vector<ToolCommand> commands;
  // Areas appear in --help in this order. If two commands share a name, main's lookup runs the
  // first.
  for (auto area : {checksumCommands, configCommands, netCommands, archiveCommands, patchCommands,
                    signatureCommands, releaseCommands}) {
    for (ToolCommand& command : area()) commands.push_back(std::move(command));
  }
  return commands;
}

void printHelp(std::FILE* out, const std::vector<ToolCommand>& commands) {
  std::fprintf(out, "usage: quillmoran-tool COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const ToolCommand& command : commands) {
    std::fprintf(out, "  %s %s\n      %s\n", command.name.c_str(), command.usage.c_str(),
                 command.summary.c_str());
  }
}

// Scripts read our standard output: output that could not be written (a full
// disk, a closed pipe) must not end in exit code 0. Checked here, once, for
// every subcommand.
int checkedExit(int code) {
  std::cout.flush();
  // Both the C++ stream and C stdio are checked, because the subcommands print with printf.
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!lost) return code;
  std::fprintf(stderr, "quillmoran-tool: cannot write the standard output: %s\n", std::strerror(errno));
  // A failing command keeps its own nonzero code, and only a success is turned into 1.
  return code == 0 ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<ToolCommand> commands = allCommands();
  if (argc < 2) {
    printHelp(stderr, commands);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp(stdout, commands);
    return checkedExit(0);
  }
  for (const ToolCommand& command : commands) {
    if (command.name == name) return checkedExit(command.run(Arguments(argv + 2, argv + argc)));
  }
  std::fprintf(stderr, "quillmoran-tool: unknown command '%s' (see --help)\n", name.c_str());
  return 2;
}
