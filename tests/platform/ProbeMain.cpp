// Started by the spawn tests. Writes what it sees to the file named by
// QM_PROBE_REPORT: "argv0=", each "arg=", "exe=" (which file runs), "cwd=",
// "ppid=", "pid=", and "fd=" with the target of every open descriptor from 3
// up. Then sleeps QM_PROBE_SLEEP_MS.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* reportPath = std::getenv("QM_PROBE_REPORT");
  if (reportPath == nullptr) return 2;

  // Listed before anything of our own is opened; the listing's own
  // descriptor is left out.
  std::vector<std::string> descriptors;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::stoi(name) < 3 || std::stoi(name) == ::dirfd(folder)) continue;
      std::error_code error;
      descriptors.push_back(fs::read_symlink("/proc/self/fd/" + name, error).string());
    }
    ::closedir(folder);
  }
  {
    std::ofstream report(std::string(reportPath) + ".tmp");
    report << "argv0=" << argv[0] << "\n";
    for (int i = 1; i < argc; ++i) report << "arg=" << argv[i] << "\n";
    report << "exe=" << fs::read_symlink("/proc/self/exe").string() << "\n";
    report << "cwd=" << fs::current_path().string() << "\n";
    report << "ppid=" << ::getppid() << "\n";
    report << "pid=" << ::getpid() << "\n";
    for (const std::string& target : descriptors) report << "fd=" << target << "\n";
  }
  // Published whole, so a reader never sees half a report.
  fs::rename(std::string(reportPath) + ".tmp", reportPath);
  if (const char* sleepMs = std::getenv("QM_PROBE_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleepMs)));
  }
  return 0;
}
