// The 7z catalogue reader on an archive held in an anonymous file.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "platform/ReadOnlyFile.h"
#include "system/SevenZipCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  std::string archive(reinterpret_cast<const char*>(data), size);
  fuzz::fixSevenZipChecksums(archive);

  const int memory = ::memfd_create("archive", MFD_CLOEXEC);
  if (memory < 0) fuzz::fail("cannot make an anonymous file");
  if (::write(memory, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size()))
    fuzz::fail("cannot write the anonymous file");
  // Opened as the extractor opens a package.
  platform::ReadOnlyFile file;
  if (!file.open("/proc/self/fd/" + std::to_string(memory))) fuzz::fail("cannot open the anonymous file");
  ::close(memory);
  readSevenZipCatalogue(file);
  return 0;
}
