#include "ToolCommand.h"

namespace Quillmoran::tool {

std::vector<ToolCommand> archiveCommands() { return {}; }

}  // namespace Quillmoran::tool
