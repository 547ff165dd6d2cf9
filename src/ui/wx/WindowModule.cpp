#include "ui/wx/WindowModule.h"

#include <type_traits>

#include "ui/wx/WindowUserInterface.h"

extern "C" __attribute__((visibility("default"))) int quillmoran_window_run(
    Quillmoran::EventHandler* core) {
  using namespace Quillmoran;
  // Never deleted: the core may still post to its interface after the
  // toolkit has gone, until it has handled EVENT_QUIT.
  static WindowUserInterface* window = new WindowUserInterface(*core);
  if (!window->run()) return kQuillmoranWindowDidNotStart;
  return window->interrupted() ? kQuillmoranWindowInterrupted : kQuillmoranWindowClosed;
}

// The entry point's type and name as the launcher knows them.
static_assert(std::is_same_v<decltype(&quillmoran_window_run), QuillmoranWindowEntry>);
