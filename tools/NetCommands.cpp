#include "ToolCommand.h"

namespace Quillmoran::tool {

std::vector<ToolCommand> netCommands() { return {}; }

}  // namespace Quillmoran::tool
