#pragma once

// What a window manager sees of the display in DISPLAY, for the tests. Kept
// apart from them: the X headers define macros that clash with other code.

#include <memory>

namespace Quillmoran::test {

// Asks the top-level window `window` to close, as a window manager does for
// its close box (WM_DELETE_WINDOW).
bool sendCloseRequest(unsigned long window);

// Counts the top-level windows mapped (made visible) by any program from its
// construction on.
class MapWatch {
 public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Top-level windows mapped so far.
  int mappedCount();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Quillmoran::test
