#pragma once

// The program's standard streams as a text interface uses them: whether
// they are terminals, interruptible line input, input without echo, Ctrl-C,
// and keeping library diagnostics off the screen.

#include <string>

namespace Quillmoran::platform {

enum StandardStream { kStandardInput = 0, kStandardOutput = 1, kStandardError = 2 };

bool isTerminal(int descriptor);
// Columns of the terminal behind `descriptor`; 80 when it cannot be told.
int terminalWidth(int descriptor);

// A private copy of a standard stream's descriptor, taken now: writes to it
// reach the screen even while QuietStandardStreams is in effect. Never
// closed (it lives as long as the process).
int duplicateStream(StandardStream stream);

// Writes all of `text`; false when the stream is gone.
bool writeText(int descriptor, const std::string& text);

// Ctrl-C (SIGINT): the first one is counted and wakes every readLine; a
// second one ends the process at once with exit code 130 (every file the
// launcher writes is replaced atomically, so this loses nothing finished).
// Call once, before threads start.
void watchInterrupts();
int interruptCount();

// A write to a closed pipe fails with an error instead of ending the
// process, on the calling thread only: programs started from other threads
// keep the usual behaviour.
void blockBrokenPipeSignal();

// Reads one line (without its line end) from standard input, waiting at most
// timeoutMs (-1: no limit). Bytes read past the line are kept for the next
// call. With echo false and a terminal, typed characters are not shown (nor
// the final Enter: the caller ends the prompt's line). `prompt`, when given,
// is written to `promptDescriptor` once the echo is off, so that an answer
// typed as soon as the prompt shows is never echoed nor lost. Once Ctrl-C
// was pressed, returns Interrupted at once.
enum class LineResult { Line, Timeout, End, Interrupted };
LineResult readLine(std::string& line, int timeoutMs, bool echo = true, const std::string& prompt = {},
                    int promptDescriptor = -1);

// While it lives, what libraries print to the standard output and error
// streams goes nowhere (streams copied with duplicateStream still work).
// For the core's thread only, one at a time.
class QuietStandardStreams {
 public:
  QuietStandardStreams();
  ~QuietStandardStreams();
  QuietStandardStreams(const QuietStandardStreams&) = delete;
  QuietStandardStreams& operator=(const QuietStandardStreams&) = delete;

 private:
  int savedOutput_ = -1;
  int savedError_ = -1;
};

}  // namespace Quillmoran::platform
