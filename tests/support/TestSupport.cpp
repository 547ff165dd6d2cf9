/*
 * Provides shared test helpers: temporary folders, waiting on a condition, whole-file reads and
 * writes, and running programs. runProcess and ChildProcess both start programs through
 * startProcess. startProcess builds the environment, the argument arrays and the private-home
 * details before fork, so the child makes only system calls before execve. runProcess connects
 * three pipes and drives them with poll until both output pipes close or the timeout passes, then
 * reaps the child. ChildProcess leaves the child running with standard input from /dev/null and
 * keeps its exit code once waitpid reports it.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Quillmoran::test {

// mkdtemp replaces the trailing XXXXXX in place and creates a folder under that unique name, so
// pattern ends up holding the folder's path.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quillmoran-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails or the folder is
  // already gone.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The predicate is tested before the deadline, so a condition that already holds returns true even
// with a zero timeout. Otherwise it is polled every 5 ms.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file that cannot be opened gives an empty string rather than an exception.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream is checked after writing, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Starts from this process's environment, removes the unsetEnv names, then applies env, so a name
// found in both ends up set. Entries without '=' are dropped, and the map sorts the result by
// name.
std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const std::string& name : options.unsetEnv) merged.erase(name);
  for (const auto& [name, value] : options.env) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

// What the child needs to give the program a home folder of its own, made
// before fork: between fork and exec only plain system calls are made.
struct PrivateHome {
  std::string folder;      // what the program will see as its home
  std::string mountPoint;  // the home of the account it runs as
  bool asRoot = false;     // else a user namespace maps our user to root
  std::string uidMap, gidMap;
};

// Looking up accounts may allocate, so this runs before fork. An empty folder gives an empty
// PrivateHome, which enterPrivateHome treats as nothing to do.
PrivateHome preparePrivateHome(const fs::path& folder) {
  PrivateHome home;
  if (folder.empty()) return home;
  home.folder = folder.string();
  home.asRoot = ::geteuid() == 0;
  // Inside the namespace the program is root either way.
  const passwd* root = ::getpwuid(0);
  if (root == nullptr) throw std::runtime_error("no account for user id 0");
  // The bind mount goes over user 0's home, because that is the account the program runs as
  // inside.
  home.mountPoint = root->pw_dir;
  // Maps the single id 0 inside to our effective id outside; an effective uid of 1000 gives "0
  // 1000 1".
  home.uidMap = "0 " + std::to_string(::geteuid()) + " 1";
  home.gidMap = "0 " + std::to_string(::getegid()) + " 1";
  return home;
}

// Returns false unless the file opens and the whole text is written in one call.
bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a mount namespace (and, without root, a user namespace) in
// which the private folder is mounted over the account's home.
bool enterPrivateHome(const PrivateHome& home) {
  if (home.folder.empty()) return true;
  if (home.asRoot) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // An unprivileged process must deny setgroups before it may write gid_map, so these three
    // writes must stay in this order.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", home.uidMap) ||
        !writeProcFile("/proc/self/gid_map", home.gidMap))
      return false;
  }
  // Making every mount private first keeps the bind mount from propagating back to the parent's
  // mount namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(home.folder.c_str(), home.mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// argv is copied because execve takes pointers to mutable strings. All buffers are built before
// fork, so the child only reads them.
pid_t startProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                   Pipes* pipes) {
  const PrivateHome home = preparePrivateHome(options.home);
  std::vector<std::string> env = buildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  const std::string folder = options.workingFolder.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The pipes are O_CLOEXEC, so the originals close at execve while their dup2 copies on 0 to 2
    // stay open.
    if (pipes != nullptr) {
      ::dup2(pipes->in[0], 0);
      ::dup2(pipes->out[1], 1);
      ::dup2(pipes->err[1], 2);
    } else {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
    }
    // Exit codes 125, 126 and 127 tell a private-home failure, a failed chdir and a failed execve
    // apart. _exit skips the parent's atexit handlers and stdio flushing.
    if (!enterPrivateHome(home)) {
      constexpr char kMessage[] = "test support: cannot give the program a private home folder\n";
      ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
      (void)ignored;
      ::_exit(125);
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// A child ended by a signal gives -1, the same value runProcess reports for a timeout.
int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Pipes pipes;
  if (::pipe2(pipes.in, O_CLOEXEC) != 0 || ::pipe2(pipes.out, O_CLOEXEC) != 0 ||
      ::pipe2(pipes.err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closing the parent's copies of the child's pipe ends lets reads see end of file once the child
  // closes its own.
  const pid_t pid = startProcess(argv, options, &pipes);
  ::close(pipes.in[0]);
  ::close(pipes.out[1]);
  ::close(pipes.err[1]);

  ProcessResult result;
  size_t inputSent = 0;
  int inputFd = pipes.in[1];
  // With no input, standard input is closed at once, so the child reads end of file.
  if (options.input.empty()) {
    ::close(inputFd);
    inputFd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // The loop ends when both stdout and stderr have closed or failed, or when the deadline passes;
  // the child's exit alone does not end it.
  int openOutputs = 2;
  bool timedOut = false;
  while (openOutputs > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3] = {{pipes.out[0], POLLIN, 0}, {pipes.err[0], POLLIN, 0}, {inputFd, POLLOUT, 0}};
    // Standard input is polled only while it is open; once closed it falls outside the count.
    const int count = ::poll(fds, inputFd >= 0 ? 3 : 2, static_cast<int>(left.count()));
    // An interrupted poll is retried with the time left computed afresh.
    if (count < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // Pipes already closed hold -1 and are skipped.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      // A read of 0 (end of file) or an error closes that pipe and marks it -1.
      if (got <= 0) {
        ::close(fds[i].fd);
        (i == 0 ? pipes.out[0] : pipes.err[0]) = -1;
        --openOutputs;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
    // Input is written in whatever amounts the pipe accepts. The pipe is closed after the last
    // byte or on a write error.
    if (inputFd >= 0 && fds[2].revents != 0) {
      const ssize_t sent = ::write(inputFd, options.input.data() + inputSent,
                                   options.input.size() - inputSent);
      if (sent > 0) inputSent += static_cast<size_t>(sent);
      if (sent < 0 || inputSent == options.input.size()) {
        ::close(inputFd);
        inputFd = -1;
      }
    }
  }
  // On timeout the child is killed first, so the waitpid below does not block on it.
  if (timedOut) ::kill(pid, SIGKILL);
  for (int fd : {pipes.out[0], pipes.err[0], inputFd}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  // waitpid is retried while it is interrupted by a signal.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = timedOut ? -1 : decodeStatus(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : pid_(startProcess(argv, options, nullptr)) {}

ChildProcess::~ChildProcess() {
  // Only a child whose exit has not been seen is killed and reaped, so a pid that was already
  // reaped is never signalled.
  if (!exitCode_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> ChildProcess::poll() {
  // The code is cached because a pid can be reaped only once; a second waitpid would fail.
  if (exitCode_) return exitCode_;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so exitCode_ stays empty.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) exitCode_ = decodeStatus(status);
  return exitCode_;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // waitFor's result is not needed: exitCode_ stays nullopt when the wait times out.
  waitFor([this] { return poll().has_value(); }, timeout);
  return exitCode_;
}

void ChildProcess::kill(int signal) { ::kill(pid_, signal); }

// The QUILLMORAN_ names are macros supplied by the build.
fs::path launcherBinary() { return QUILLMORAN_LAUNCHER; }
fs::path toolBinary() { return QUILLMORAN_TOOL; }
fs::path demoKeyFile() { return fs::path(QUILLMORAN_DEMO_KEYS) / "demo.key"; }
fs::path demoPublicKeyFile() { return fs::path(QUILLMORAN_DEMO_KEYS) / "demo.pub"; }

}  // namespace Quillmoran::test
