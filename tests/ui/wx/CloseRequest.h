#pragma once

namespace Quillmoran::test {

// Asks the top-level window `window` of the display in DISPLAY to close, as a
// window manager does for its close box (WM_DELETE_WINDOW). Kept apart from
// the tests: the X headers define macros that clash with other code.
bool sendCloseRequest(unsigned long window);

}  // namespace Quillmoran::test
