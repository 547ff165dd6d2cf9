#pragma once

// The window as the launcher loads it: a shared module with one entry point,
// so a run without a display never loads the toolkit. No toolkit header here.

namespace Quillmoran {
class EventHandler;
}

extern "C" {

// How the window's run ended.
enum QuillmoranWindowOutcome {
  kQuillmoranWindowDidNotStart = 0,  // no toolkit (no reachable display): nothing posted
  kQuillmoranWindowClosed = 1,       // the window ran, then posted EVENT_QUIT
  kQuillmoranWindowInterrupted = 2,  // the same, ended by Ctrl-C on the terminal
};

// Runs the window on the calling thread as the core's interface until it is
// closed. Called at most once per process.
using QuillmoranWindowEntry = int (*)(Quillmoran::EventHandler* core);
inline constexpr const char* kQuillmoranWindowEntryName = "quillmoran_window_run";

}
