// The 7z catalogue reader on an archive held in an anonymous file.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "system/SevenZipCatalogue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillmoran::fuzz::enterWorkFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  std::string archive(reinterpret_cast<const char*>(data), size);
  fuzz::fixSevenZipChecksums(archive);

  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) fuzz::fail("cannot make an anonymous file");
  if (::write(fd, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size()))
    fuzz::fail("cannot write the anonymous file");
  const SevenZipCatalogue catalogue = readSevenZipCatalogue(fd);
  ::close(fd);

  if (catalogue.foldersKnown && (!catalogue.signatureFound || !catalogue.startHeaderIntact || catalogue.truncated))
    fuzz::fail("folders known from an archive without an intact start");
  return 0;
}
