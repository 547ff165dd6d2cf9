#pragma once

#include <string>
#include <vector>

namespace Quillmoran::tool {

using Arguments = std::vector<std::string>;

// One subcommand of quillmoran-tool. `run` gets the arguments after the
// subcommand's name and returns the exit code.
struct ToolCommand {
  std::string name;
  std::string usage;    // arguments, as shown by --help
  std::string summary;  // one line for --help
  int (*run)(const Arguments& arguments);
};

// Each area of the program contributes its own subcommands.
std::vector<ToolCommand> checksumCommands();
std::vector<ToolCommand> configCommands();
std::vector<ToolCommand> netCommands();
std::vector<ToolCommand> archiveCommands();
std::vector<ToolCommand> patchCommands();
std::vector<ToolCommand> signatureCommands();
std::vector<ToolCommand> releaseCommands();

}  // namespace Quillmoran::tool
