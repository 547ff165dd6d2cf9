#pragma once

namespace Quillmoran {

enum class LogLevel { Trace, Info, Warn, Error };

// Five-character label of a level, as written in the log ("INFO " and
// "WARN " end with a blank so every line's parenthesis lines up).
const char* logLevelLabel(LogLevel level);

// Appends one line to "logs.log" in the current working directory. Never
// reports a failure: an unwritable log must not disturb the caller.
void writeLog(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace Quillmoran

// LOG(Info, "Version : %s %s", name, version)
#define LOG(level, ...) \
  ::Quillmoran::writeLog(::Quillmoran::LogLevel::level, __FILE__, __LINE__, __VA_ARGS__)
