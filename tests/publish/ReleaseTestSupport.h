#pragma once

// Game folders made at test time and an installer that applies a site's
// packages the way the launcher does, with the launcher's own readers,
// extractor and patch decoder.

#include <cstdint>
#include <map>
#include <string>

#include "TestSupport.h"

namespace Quillmoran::test {

// Relative file name -> content.
using GameContent = std::map<std::string, std::string>;

// Bytes that look like game data: half text records, half noise, the same
// for the same seed.
std::string gameBytes(size_t size, uint32_t seed);

// Writes a game folder: its files, "games.xml" naming `version`, and an
// empty folder (which packages do not carry).
void writeGame(const fs::path& folder, const GameContent& content, const std::string& version);

// Every file below `folder`, by relative name; folders are not listed.
GameContent readTree(const fs::path& folder);

// The content `writeGame` gives for `version`, with games.xml.
GameContent withRegistry(GameContent content, const std::string& version);

// Brings the install in `game` up to date from the site as the launcher
// does: read its version, follow that version's descriptor, check each
// package's checksum, extract it with our extractor, apply its manifest with
// our reader and decoder, and start again until the descriptor says the
// install is current. Returns the number of packages applied; every
// mismatch fails the running test.
int updateFromSite(const fs::path& site, const fs::path& game, const fs::path& work);

}  // namespace Quillmoran::test
