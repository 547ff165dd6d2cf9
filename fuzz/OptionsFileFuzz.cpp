// The options file: whatever it holds, loading never fails, and what was
// loaded survives a save and a second load unchanged.

#include "FuzzSupport.h"
#include "config/Options.h"

namespace {

using Quillmoran::Options;

bool sameSettings(const Options& a, const Options& b) {
  return a.isProxyEnabled() == b.isProxyEnabled() && a.getProxyType() == b.getProxyType() &&
         a.getProxyUrl() == b.getProxyUrl() && a.getProxyPort() == b.getProxyPort() &&
         a.getProxyLogin() == b.getProxyLogin() && a.getProxyPassword() == b.getProxyPassword();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmoran;
  Options loaded;
  loaded.setFilePath(fuzz::writeInput("quillmoran.xml", data, size));
  loaded.load();

  loaded.setFilePath(std::filesystem::current_path() / "saved.xml");
  if (!loaded.save()) fuzz::fail("the options could not be saved");
  Options reloaded;
  reloaded.setFilePath(loaded.getFilePath());
  reloaded.load();
  if (!sameSettings(loaded, reloaded)) fuzz::fail("the options changed through a save and a load");
  return 0;
}
