#include "base/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace Quillmoran {

namespace {
constexpr int kBufferSize = 4096;
constexpr const char* kLogFile = "logs.log";

// snprintf returns the length it wanted; the text actually held is shorter
// when it was cut.
int heldLength(int wanted) {
  if (wanted < 0) return 0;
  return wanted < kBufferSize ? wanted : kBufferSize - 1;
}
}  // namespace

const char* logLevelLabel(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
  }
  return "ERROR";
}

void writeLog(LogLevel level, const char* file, int line, const char* format, ...) {
  char message[kBufferSize];
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (wanted < 0) message[0] = '\0';

  char text[kBufferSize];
  int length = heldLength(std::snprintf(text, sizeof text, "%s (%s:%i) %s\n",
                                        logLevelLabel(level), file, line, message));
  // A cut line still ends with its line end, so the next line starts clean.
  if (length > 0 && text[length - 1] != '\n') text[length - 1] = '\n';

  // O_NONBLOCK: a FIFO put in the log's place must not block the program.
  // O_NOFOLLOW: a link named "logs.log" must not make us append to (or
  // create) whatever file it points at.
  // One append-mode write per line: lines from several threads (or several
  // processes) never interleave within a line.
  const int fd = ::open(kLogFile,
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                        0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text, static_cast<size_t>(length));
  (void)ignored;
  ::close(fd);
}

}  // namespace Quillmoran
