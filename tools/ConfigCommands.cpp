#include "ToolCommand.h"

namespace Quillmoran::tool {

std::vector<ToolCommand> configCommands() { return {}; }

}  // namespace Quillmoran::tool
