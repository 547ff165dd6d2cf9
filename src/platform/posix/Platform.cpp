#include "platform/Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace Quillmoran::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

fs::path gHomeFolderForTests;

// "path: reason" of the last failed call.
std::string errnoText(const fs::path& path, int error = errno) {
  return path.string() + ": " + std::strerror(error);
}

// The home folder of the account, from the user database: the environment
// (HOME, XDG_*) differs between the ways one user starts programs.
fs::path userHomeFolder(std::string& reason) {
  if (!gHomeFolderForTests.empty()) return gHomeFolderForTests;
  const uid_t user = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    reason = "no home folder for user id " + std::to_string(user);
    return {};
  }
  return found->pw_dir;
}

// The folder of the locks, created when missing. Only a folder that is ours
// and that no one else can write to will do: anyone who could create or
// replace our lock file could hold it and keep the launcher from starting.
fs::path lockFolder(std::string& reason) {
  const fs::path home = userHomeFolder(reason);
  if (home.empty()) return {};
  const fs::path cache = home / ".cache";
  const fs::path folder = cache / "quillmoran";
  for (const fs::path& step : {cache, folder}) {
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = "cannot create " + errnoText(step);
      return {};
    }
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    reason = "cannot examine " + errnoText(folder);
    return {};
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = folder.string() + " is not a folder";
  } else if (info.st_uid != ::geteuid()) {
    reason = folder.string() + " belongs to another user";
  } else if ((info.st_mode & 022) != 0) {
    reason = folder.string() + " can be written by other users";
  } else {
    return folder;
  }
  return {};
}

class FlockInstanceLock : public InstanceLock {
 public:
  explicit FlockInstanceLock(int fd) : fd_(fd) {}
  ~FlockInstanceLock() override { ::close(fd_); }

 private:
  int fd_;
};

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Opens a fresh temporary file beside `target`; returns its descriptor.
int openTemporaryBeside(const fs::path& target, std::string& temporaryPath) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Built piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
  std::string name(1, '.');
  name += target.filename().string();
  name += ".XXXXXX";
  temporaryPath = (folder / name).string();
  const int fd = ::mkostemp(temporaryPath.data(), O_CLOEXEC);
  if (fd < 0) throwErrno("cannot create a temporary file beside the target", target);
  return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Finishes a temporary file: mode, durability, then the atomic rename.
void commitTemporary(int fd, const std::string& temporaryPath, const fs::path& target,
                     mode_t mode) {
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    errno = saved;
    throwErrno("cannot finish the temporary file", target);
  }
  if (::close(fd) != 0 || ::rename(temporaryPath.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporaryPath.c_str());
    errno = saved;
    throwErrno("cannot replace the file", target);
  }
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& name, Status& status,
                                                   std::string* reason) {
  status = Status::Failed;
  std::string why;
  const fs::path folder = lockFolder(why);
  if (folder.empty()) {
    if (reason != nullptr) *reason = why;
    return nullptr;
  }
  const fs::path path = folder / (name + ".lock");
  // O_CLOEXEC: no program we start may inherit (and so keep holding) the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (reason != nullptr) *reason = "cannot open " + errnoText(path);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      status = Status::AlreadyHeld;
    } else if (reason != nullptr) {
      *reason = "cannot lock " + errnoText(path);
    }
    ::close(fd);
    return nullptr;
  }
  status = Status::Acquired;
  return std::make_unique<FlockInstanceLock>(fd);
}

void InstanceLock::setHomeFolderForTests(const fs::path& home) { gHomeFolderForTests = home; }

fs::path executablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) throw fs::filesystem_error("cannot read the executable's path", "/proc/self/exe", error);
  return path;
}

uint64_t freeSpace(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) throwErrno("cannot read the free space", folder);
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

void sleepMs(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void pauseBeforeExtraction() {}

std::string commandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

fs::path findProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  // Whatever the working folder holds under that name is the program meant.
  struct stat info {};
  if (::lstat(program.c_str(), &info) == 0) return fs::path(".") / program;
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return {};
  std::string_view rest(searchPath);
  while (true) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (folder.empty()) folder.push_back('.');
    const fs::path candidate = fs::path(folder) / program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

bool spawn(const SpawnRequest& request) {
  const fs::path program = findProgram(request.program);
  if (program.empty()) return false;

  // Everything the children need is prepared before fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<std::string> arguments;
  arguments.push_back(fs::path(request.program).filename().string());
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string path = program.string();
  const long maxDescriptors = ::sysconf(_SC_OPEN_MAX);

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (O_CLOEXEC) and the parent reads end-of-file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // Intermediate child: a new session, so the program does not share the
    // launcher's terminal signals; its own child is reparented when it exits,
    // so nobody has to reap the program.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      // Only the standard streams reach the program, whatever we (or a
      // library) opened without O_CLOEXEC: no log, lock, socket or package of
      // ours stays open in the game. Marked close-on-exec rather than closed,
      // so the report pipe still works should the exec fail.
      if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = 3; fd < maxDescriptors; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
      }
      ::execv(path.c_str(), argv.data());
      const int error = errno;
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

bool mayReplaceFile(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
}

void copyFileAtomically(const fs::path& source, const fs::path& target, mode_t mode) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throwErrno("cannot open the file to copy", source);
  std::string temporaryPath;
  int out;
  try {
    out = openTemporaryBeside(target, temporaryPath);
  } catch (...) {
    ::close(in);
    throw;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || (got > 0 && !writeAll(out, buffer.data(), static_cast<size_t>(got)))) {
      const int saved = errno;
      ::close(in);
      ::close(out);
      ::unlink(temporaryPath.c_str());
      errno = saved;
      throwErrno("cannot copy the file", target);
    }
    if (got == 0) break;
  }
  ::close(in);
  commitTemporary(out, temporaryPath, target, mode);
}

void writeFileAtomically(const fs::path& target, std::string_view content, mode_t mode) {
  std::string temporaryPath;
  const int out = openTemporaryBeside(target, temporaryPath);
  if (!writeAll(out, content.data(), content.size())) {
    const int saved = errno;
    ::close(out);
    ::unlink(temporaryPath.c_str());
    errno = saved;
    throwErrno("cannot write the file", target);
  }
  commitTemporary(out, temporaryPath, target, mode);
}

}  // namespace Quillmoran::platform
