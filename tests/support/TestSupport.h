#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quillmoran::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Waits by condition, never by a fixed sleep. The timeout is a generous upper
// bound, not an expected duration.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& content);

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  std::string out;
  std::string err;
};

struct ProcessOptions {
  fs::path workingFolder;                    // empty: inherit
  std::map<std::string, std::string> env;    // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;
  std::string input;                         // written to standard input, then closed
  // When set, the program runs in a mount namespace of its own in which this
  // folder stands in place of its account's home folder. Launchers find their
  // single-instance lock there and nowhere else, so tests run side by side
  // without meeting each other's lock or a launcher the developer runs.
  fs::path home;
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// Runs a program to its end and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A background process, killed (SIGKILL) and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Exit code once ended, or nullopt while it runs.
  std::optional<int> poll();
  // Waits for the end, up to the timeout; nullopt on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill(int signal);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Built programs, passed in by the build.
fs::path launcherBinary();
fs::path toolBinary();
// The repository's demo signing pair: the launcher's default built-in key is
// its public half.
fs::path demoKeyFile();
fs::path demoPublicKeyFile();

}  // namespace Quillmoran::test
