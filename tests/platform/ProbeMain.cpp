// Started by the spawn tests. Writes what it sees to the file named by
// QM_PROBE_REPORT: "argv0=", each "arg=", "cwd=", "ppid=", "pid=", and "fd=" for every
// open descriptor that points at a lock file. Then sleeps QM_PROBE_SLEEP_MS.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* reportPath = std::getenv("QM_PROBE_REPORT");
  if (reportPath == nullptr) return 2;
  {
    std::ofstream report(std::string(reportPath) + ".tmp");
    report << "argv0=" << argv[0] << "\n";
    for (int i = 1; i < argc; ++i) report << "arg=" << argv[i] << "\n";
    report << "cwd=" << fs::current_path().string() << "\n";
    report << "ppid=" << ::getppid() << "\n";
    report << "pid=" << ::getpid() << "\n";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (!error && target.extension() == ".lock") report << "fd=" << target.string() << "\n";
    }
  }
  // Published whole, so a reader never sees half a report.
  fs::rename(std::string(reportPath) + ".tmp", reportPath);
  if (const char* sleepMs = std::getenv("QM_PROBE_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleepMs)));
  }
  return 0;
}
