/*
 * Sets up the sandbox every fuzz target runs in and supplies the helpers they share.
 * LLVMFuzzerInitialize runs once, before any input: it makes a fresh folder, moves into it and
 * registers its removal at exit. After that, each target's per-input code relies on the current
 * directory being that folder. writeInput drops inputs there, takeNumber splits a raw input into
 * fields, and fixSevenZipChecksums prepares archives before they are parsed.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "system/Crc.h"

namespace {

// A function-local static, so the atexit hook still finds the path after initialization set it; it
// stays empty until then.
std::filesystem::path& workFolder() {
  static std::filesystem::path folder;
  return folder;
}

void removeWorkFolder() {
  std::error_code ignored;
  // Steps out of the folder before removing it; errors are ignored because nothing more can be
  // done at exit.
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(workFolder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using Quillmoran::fuzz::fail;
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp fills in the six X's in place, which is why the pattern is a mutable string passed
  // through data().
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillmoran-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the working folder");
  workFolder() = pattern;
  std::filesystem::current_path(workFolder());
  std::filesystem::create_directory("logs.log");
  // Registered only after workFolder() holds the made folder, so the hook removes that folder.
  std::atexit(removeWorkFolder);

  // After dup2, descriptor 1 has its own reference to /dev/null, so the temporary descriptor can
  // be closed.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) fail("cannot silence standard output");
  ::close(null);

  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                           "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }

  // A write past the limit then fails (and the code under test reports it)
  // instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // 64 << 20 is 67,108,864 bytes; it is both the soft and the hard limit.
  const rlimit fileSize{64 << 20, 64 << 20};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  return 0;
}

namespace Quillmoran::fuzz {

std::filesystem::path writeInput(const char* name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // close() flushes, so testing the stream after it also catches a write that failed during the
  // flush.
  if (!out) fail("cannot write the input file");
  // Absolute because the current directory is the work folder.
  return std::filesystem::current_path() / name;
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

uint64_t takeNumber(std::string_view& input, size_t bytes) {
  if (input.size() < bytes) {
    input = {};
    return 0;
  }
  uint64_t value = 0;
  // For example, the bytes 0x34 0x12 with bytes = 2 give 0x1234. A short input is emptied, so
  // every later take also yields 0.
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(static_cast<uint8_t>(input[i])) << (8 * i);
  input.remove_prefix(bytes);
  return value;
}

void fixSevenZipChecksums(std::string& archive) {
  constexpr size_t kStartHeaderSize = 32;
  if (archive.size() < kStartHeaderSize) return;
  auto* bytes = reinterpret_cast<uint8_t*>(archive.data());
  const auto store = [&](size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  // Bytes 12..27 hold the catalogue's offset, counted from the end of the 32-byte start header,
  // and its size.
  std::string_view fields(archive.data() + 12, 16);
  const uint64_t offset = takeNumber(fields, 8);
  const uint64_t size = takeNumber(fields, 8);
  const uint64_t room = archive.size() - kStartHeaderSize;
  // Tested as size <= room - offset so that huge fields cannot wrap. With room 100, offset 90 and
  // size 20, it fails.
  if (offset <= room && size <= room - offset) {
    store(28, updateCrc(0, bytes + kStartHeaderSize + offset, size));
  }
  // Written after the checksum at 28, because that field lies inside the 20 bytes (12..31) this
  // checksum covers.
  store(8, updateCrc(0, bytes + 12, 20));
}

}  // namespace Quillmoran::fuzz
