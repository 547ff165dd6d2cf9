#include "ToolCommand.h"

namespace Quillmoran::tool {

std::vector<ToolCommand> patchCommands() { return {}; }

}  // namespace Quillmoran::tool
