#pragma once

#include <string>

namespace Quillmoran {

// What the entry point hands to the core and on to the user interface.
struct LaunchParameters {
  // 1: started with a raw command-line text (the only kind the launcher
  // reads); 0: started with an argument vector only.
  int kind = 1;
  std::string commandLine;
  int argc = 0;
  char** argv = nullptr;
  int showCommand = 0;
};

}  // namespace Quillmoran
