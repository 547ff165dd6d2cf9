#pragma once

// Running a helper program to its end (the publisher's archiver and delta
// encoder): an argument vector, never a shell line, so no file name can turn
// into a command or an option.

#include <filesystem>
#include <string>
#include <vector>

namespace Quillmoran::platform {

struct ProgramResult {
  bool started = false;
  int exitCode = -1;        // -1 when the program ended by a signal
  std::string errorOutput;  // the end of what it wrote on standard error
  std::string failure;      // why it could not be started
};

// Runs argv[0] (a bare name is looked for in PATH only, never in the working
// folder) with `argv` as its arguments, in `workingFolder` when not empty,
// with `environment` ("NAME=value") added to ours. Standard input and output
// are /dev/null. The program is killed if the caller dies, so a killed
// publisher leaves no helper running behind it. Safe to call from several
// threads at once.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::filesystem::path& workingFolder = {},
                         const std::vector<std::string>& environment = {});

}  // namespace Quillmoran::platform
