/*
 * Runs an external program to completion and reports whether it started, its exit code and the
 * last part of what it wrote to standard error. The program is looked up on PATH, and its
 * arguments and a merged environment are built as C arrays before the fork. The child reads and
 * writes /dev/null and sends standard error down a pipe. The parent drains the pipe to end of file
 * before waiting, so a child that writes a lot to standard error does not stall on a full pipe.
 */
#include "platform/ProgramRunner.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace Quillmoran::platform {

namespace {

namespace fs = std::filesystem;

// Enough of a failing program's complaint to show the user.
constexpr size_t kKeptErrorOutput = 4096;

// A name holding "/" is used as given. Otherwise each absolute PATH folder is tried in turn, with
// a fixed default when PATH is unset or empty, and an empty result means not found. The loop runs
// until start passes the string's size so that the last element is also tried: "/usr/bin:/bin"
// tries "/usr/bin", then "/bin".
fs::path findInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    // An empty element would mean the working folder: never looked in.
    if (!folder.empty() && folder[0] == '/') {
      const fs::path candidate = fs::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const fs::path& workingFolder,
                         const std::vector<std::string>& environment) {
  ProgramResult result;
  if (argv.empty()) {
    result.failure = "no program given";
    return result;
  }
  const fs::path program = findInPath(argv[0]);
  // Checks again here because a name containing "/" comes back from findInPath unchecked.
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    result.failure = argv[0] + " not found";
    return result;
  }
  // Everything the child needs is prepared before fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<std::string> arguments = argv;
  std::vector<char*> argp;
  for (std::string& argument : arguments) argp.push_back(argument.data());
  argp.push_back(nullptr);
  std::vector<std::string> variables;
  // Drops each inherited variable whose name, compared up to and including "=", matches an added
  // one, then appends the added ones. Passing "LC_ALL=C.UTF-8" therefore replaces an inherited
  // LC_ALL rather than adding a second one.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool replaced = false;
    for (const std::string& added : environment) {
      const size_t equals = added.find('=');
      if (text.substr(0, text.find('=') + 1) == std::string_view(added).substr(0, equals + 1)) replaced = true;
    }
    if (!replaced) variables.emplace_back(text);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string programPath = program.string();
  const std::string folder = workingFolder.string();
  // Taken before fork so the child can tell whether it has been given a new parent.
  const pid_t parent = ::getpid();

  int errorPipe[2];
  // O_CLOEXEC keeps both ends out of the executed program; dup2 onto descriptor 2 makes a copy
  // without that flag.
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    result.failure = std::strerror(errno);
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    result.failure = std::strerror(errno);
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return result;
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    const int devNull = ::open("/dev/null", O_RDWR);
    // Any setup failure in the child ends it with 127, the same code a failed execve gives.
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(errorPipe[1], 2) < 0) {
      ::_exit(127);
    }
    ::close_range(3, ~0U, 0);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execve(programPath.c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  result.started = true;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(errorPipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.errorOutput.append(buffer, static_cast<size_t>(got));
    // Keeps only the last 4096 bytes, trimming once the buffer passes twice that so erasing is
    // rare. At 8200 bytes, the first 4104 are dropped.
    if (result.errorOutput.size() > 2 * kKeptErrorOutput) {
      result.errorOutput.erase(0, result.errorOutput.size() - kKeptErrorOutput);
    }
  }
  ::close(errorPipe[0]);
  if (result.errorOutput.size() > kKeptErrorOutput) {
    result.errorOutput.erase(0, result.errorOutput.size() - kKeptErrorOutput);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace Quillmoran::platform
