#pragma once

// The real launcher in a game folder made by the test, against the test HTTP
// server serving a site made with `quillmoran-tool release`.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "ReleaseTestSupport.h"
#include "TestSupport.h"

namespace Quillmoran::test {

// The game's executable: a script that records its start (with its version)
// in the file named by HARROWFELL_MARKER; `padding` bytes of comment make it
// large enough for a delta patch to pay.
std::string gameScript(const std::string& version, size_t padding = 0);

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Every file of the game folder but the launcher's own (the program, its
  // log, its options and work folder).
  GameContent gameFiles() const;

  // quillmoran-tool release into `site` (a folder under the server's root)
  // with the addresses the server gives it (or `baseUrl`); extra arguments
  // follow.
  void release(const std::string& site, const fs::path& game, const std::string& version,
               const std::vector<std::string>& extra = {}, const std::string& baseUrl = "");
  // The game folder with nothing but the launcher, then `content` of `version`.
  void installGame(const GameContent& content, const std::string& version);
  // A game of `version` in `folder`, its executable executable.
  static void makeGame(const fs::path& folder, const GameContent& content, const std::string& version);
  // Where `site`'s files are served ("http://127.0.0.1:PORT/files/SITE/").
  std::string siteUrl(const std::string& site) const;
  fs::path sitePath(const std::string& site) const { return server_.root() / site; }
  // The files that the descriptor of `version` in `site` lists, in order.
  std::vector<fs::path> packagesFor(const std::string& site, const std::string& version) const;
  // Adds a file entry (with its CRC and digest) at the end of a descriptor
  // of `site`, and signs it again.
  void appendToDescriptor(const std::string& site, const std::string& version, const fs::path& file) const;
  // Signs the descriptor of `version` in `site` again, as the release does,
  // with `key` (default: the demo key the launcher trusts).
  void signDescriptor(const std::string& site, const std::string& version, const fs::path& key = demoKeyFile()) const;
  fs::path descriptorPath(const std::string& site, const std::string& version) const {
    return sitePath(site) / ("harrowfell_" + version + ".xml");
  }

  // The launcher in the game folder, its descriptors from `site`; `input` is
  // its standard input (an empty line cuts the Play countdown short).
  ProcessResult runLauncher(const std::string& input = "\n");
  ProcessOptions launcherOptions() const;
  void useSite(const std::string& site) { options_.env["QUILLMORAN_DESCRIPTOR_BASE_URL"] = siteUrl(site); }

  // Lines of the game's start record: one per start, its version.
  std::vector<std::string> gameStarts() const { return readLines(marker_); }
  bool waitForGameStart(size_t count = 1) const;

  std::string gameLog() const { return readFile(game_ / "logs.log"); }

  HttpTestServer server_;
  TempDir home_;
  TempDir folder_;
  fs::path game_;      // the game folder, with the launcher "quillmoran" in it
  fs::path launcher_;
  fs::path marker_;
  ProcessOptions options_;
};

// A key pair that the launcher does not trust, made in `folder` by the real
// minisign; returns the secret key.
fs::path makeOtherKey(const fs::path& folder);

// `path` with `count` bytes changed in its middle.
void damageFile(const fs::path& path);

// `path` replaced by the bytes of `replacement` and four more that give the
// whole the CRC-32 `path` had (tests/app/same_crc.py).
void replaceKeepingCrc(const fs::path& path, const fs::path& replacement);

// Runs the launcher on a terminal (tests/app/pty_session.py), answering each
// expected text with the text that follows it.
ProcessResult runOnTerminal(const std::vector<std::pair<std::string, std::string>>& dialogue,
                            const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace Quillmoran::test
