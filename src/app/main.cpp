#include "core/Core.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace Quillmoran;
  LaunchParameters params;
  params.kind = 1;
  params.commandLine = platform::commandLineText(argc, argv);
  params.argc = argc;
  params.argv = argv;

  const int result = Core::getInstance()->run(params);
  Core::kill();
  return result;
}
