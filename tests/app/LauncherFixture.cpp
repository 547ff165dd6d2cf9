/*
 * Test helpers around the real launcher binary. SetUp copies the launcher into a new game folder
 * and fills options_ with a private home and a cleaned environment; release runs the real release
 * tool into a site folder that the test HTTP server serves. The descriptor helpers read, extend
 * and sign again what that tool wrote, so tests can spoil a site on purpose. Tests then run the
 * launcher with options_ and judge it by the game folder, by the marker lines the game script
 * writes and by the server's request log. The free functions damage or forge files and drive a
 * terminal session through Python helper scripts.
 */
#include "LauncherFixture.h"

#include <regex>

#include "system/Crc.h"

namespace Quillmoran::test {

// Each start appends its version as one line to the marker file, which gameStarts() reads back.
std::string gameScript(const std::string& version, size_t padding) {
  std::string script = "#!/bin/sh\necho " + version + " >> \"$HARROWFELL_MARKER\"\n";
  // Comment lines that a new version leaves as they are.
  const std::string filler = gameBytes(padding, 7);
  // The filler is cut into 64-byte comment lines. For example, padding 200000 gives 3125 lines.
  for (size_t i = 0; i < filler.size(); i += 64) {
    std::string line = filler.substr(i, 64);
    for (char& c : line) {
      // Line breaks and NUL become blanks, so each chunk stays within its own comment line and the
      // shell runs only the echo.
      if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    }
    script += "# " + line + "\n";
  }
  return script;
}

void LauncherFixture::SetUp() {
  game_ = folder_ / "Harrow fell";
  fs::create_directories(game_);
  launcher_ = game_ / "quillmoran";
  // The launcher runs from inside the game folder; gameFiles() leaves this copy out of every
  // comparison.
  fs::copy_file(launcherBinary(), launcher_);
  marker_ = folder_ / "started.txt";
  options_.workingFolder = folder_.path();
  // A home of its own: the single-instance lock of a launcher run by another
  // test (or a person) is never met.
  options_.home = home_.path();
  // marker_ lies in folder_, beside the game folder rather than in it, so gameFiles() never sees
  // the start record.
  options_.env["HARROWFELL_MARKER"] = marker_.string();
  options_.env["LANG"] = "C";
  // No display, no proxy from the surroundings, English texts.
  options_.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "http_proxy",
                       "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                       "FTP_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  // Every run fetches descriptors from the site named "site" unless a test calls useSite again or
  // overrides the variable in its own options.
  useSite("site");
}

GameContent LauncherFixture::gameFiles() const {
  GameContent content = readTree(game_);
  // Taking the iterator that erase returns keeps the loop valid while entries are removed; the
  // work folder's files are dropped by their "_quillmoran/" prefix.
  for (auto entry = content.begin(); entry != content.end();) {
    const std::string& name = entry->first;
    if (name == "quillmoran" || name == "logs.log" || name == "quillmoran.xml" ||
        name.starts_with("_quillmoran/")) {
      entry = content.erase(entry);
    } else {
      ++entry;
    }
  }
  return content;
}

std::string LauncherFixture::siteUrl(const std::string& site) const {
  return server_.url("/files/" + site + "/");
}

void LauncherFixture::release(const std::string& site, const fs::path& game, const std::string& version,
                              const std::vector<std::string>& extra, const std::string& baseUrl) {
  // An empty baseUrl means the site's own address. Tests that want packages served slowly pass a
  // different address here.
  std::vector<std::string> argv = {toolBinary().string(), "release", sitePath(site).string(),
                                   "--game",  game.string(), "--version", version,
                                   "--base-url", baseUrl.empty() ? siteUrl(site) : baseUrl,
                                   "--key", demoKeyFile().string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const ProcessResult result = runProcess(argv);
  // ASSERT_EQ only returns from this function, so a caller goes on after a failed release and then
  // fails on the missing site.
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
}

std::vector<fs::path> LauncherFixture::packagesFor(const std::string& site,
                                                   const std::string& version) const {
  const std::string descriptor = readFile(descriptorPath(site, version));
  // The static regex is compiled once for all calls. It captures the text between each path
  // element's '>' and "</path>".
  static const std::regex path(">([^<]+)</path>");
  std::vector<fs::path> files;
  const std::string folder = "/" + site + "/";
  for (auto match = std::sregex_iterator(descriptor.begin(), descriptor.end(), path);
       match != std::sregex_iterator(); ++match) {
    const std::string url = (*match)[1].str();
    // The URL's part after "/site/" maps it back onto the site folder. For example,
    // ".../files/site/x/p.7z" gives sitePath("site") / "x/p.7z".
    const size_t at = url.find(folder);
    EXPECT_NE(at, std::string::npos) << url;
    files.push_back(sitePath(site) / url.substr(at + folder.size()));
  }
  return files;
}

void LauncherFixture::appendToDescriptor(const std::string& site, const std::string& version,
                                         const fs::path& file) const {
  const fs::path descriptor = descriptorPath(site, version);
  std::string text = readFile(descriptor);
  char crc[9];
  // Eight uppercase hex digits, zero-padded, and the NUL that sizeof crc leaves room for.
  std::snprintf(crc, sizeof crc, "%08X", fileCrc(file));
  const ProcessResult digest = runProcess({"/usr/bin/b2sum", file.string()});
  ASSERT_EQ(digest.exitCode, 0) << digest.err;
  // b2sum prints the hex digest first; its first 128 characters are the 512-bit BLAKE2b digest.
  const std::string entry = "  <file type=\"full\">\n    <path crc=\"" + std::string(crc) + "\" blake2b=\"" +
                            digest.out.substr(0, 128) + "\">" + siteUrl(site) +
                            file.lexically_relative(sitePath(site)).generic_string() + "</path>\n  </file>\n";
  // The entry goes just before the closing root tag, so it comes last and packagesFor still lists
  // the release's own packages first.
  text.insert(text.rfind("</Quillmoran>"), entry);
  writeFile(descriptor, text);
  // The edit breaks the old signature, so the descriptor is signed again to stay acceptable.
  signDescriptor(site, version);
}

void LauncherFixture::signDescriptor(const std::string& site, const std::string& version, const fs::path& key) const {
  const fs::path descriptor = descriptorPath(site, version);
  // The trusted comment names the descriptor's file. A signed descriptor copied under another
  // version's name therefore fails, as UpdateTest checks.
  const ProcessResult signing =
      runProcess({"/usr/bin/minisign", "-S", "-s", key.string(), "-m", descriptor.string(), "-t",
                  "quillmoran-descriptor:" + descriptor.filename().string()});
  ASSERT_EQ(signing.exitCode, 0) << signing.out << signing.err;
}

void LauncherFixture::installGame(const GameContent& content, const std::string& version) {
  // Only the top level is listed. Everything but the launcher copy is removed, its log and work
  // folder included.
  for (const fs::directory_entry& entry : fs::directory_iterator(game_)) {
    if (entry.path() != launcher_) fs::remove_all(entry.path());
  }
  makeGame(game_, content, version);
}

void LauncherFixture::makeGame(const fs::path& folder, const GameContent& content, const std::string& version) {
  writeGame(folder, content, version);
  // Mode 0755 lets the launcher execute the game script; folders without that file are left as
  // written.
  if (fs::exists(folder / "Harrowfell.exe")) fs::permissions(folder / "Harrowfell.exe", fs::perms(0755));
}

ProcessOptions LauncherFixture::launcherOptions() const { return options_; }

ProcessResult LauncherFixture::runLauncher(const std::string& input) {
  // A copy, so the input given to one run never reaches later runs.
  ProcessOptions options = options_;
  options.input = input;
  return runProcess({launcher_.string()}, options);
}

bool LauncherFixture::waitForGameStart(size_t count) const {
  return waitFor([&] { return gameStarts().size() >= count; });
}

void damageFile(const fs::path& path) {
  std::string content = readFile(path);
  // XOR with 0x5a always changes the middle byte and keeps the size, so only checksums and digests
  // can notice.
  content[content.size() / 2] ^= 0x5a;
  writeFile(path, content);
}

fs::path makeOtherKey(const fs::path& folder) {
  const fs::path key = folder / "other.key";
  // -W leaves the secret key without a password, so signing with it needs no input.
  const ProcessResult made =
      runProcess({"/usr/bin/minisign", "-G", "-W", "-p", (folder / "other.pub").string(), "-s", key.string()});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return key;
}

void replaceKeepingCrc(const fs::path& path, const fs::path& replacement) {
  const ProcessResult forged = runProcess({"/usr/bin/python3", (fs::path(QUILLMORAN_TESTS_DIR) / "app" / "same_crc.py").string(),
                                           path.string(), replacement.string()});
  ASSERT_EQ(forged.exitCode, 0) << forged.err;
}

ProcessResult runOnTerminal(const std::vector<std::pair<std::string, std::string>>& dialogue,
                            const std::vector<std::string>& argv, const ProcessOptions& options) {
  std::vector<std::string> command = {"/usr/bin/python3",
                                      (fs::path(QUILLMORAN_TESTS_DIR) / "app" / "pty_session.py").string()};
  for (const auto& [expected, answer] : dialogue) {
    // Each pair becomes "--expect TEXT --send ANSWER", in order; the command to run follows "--".
    command.insert(command.end(), {"--expect", expected, "--send", answer});
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  ProcessOptions withTimeout = options;
  // Five minutes replaces whatever limit the caller set, leaving room for a whole update dialogue.
  withTimeout.timeout = std::chrono::seconds(300);
  return runProcess(command, withTimeout);
}

}  // namespace Quillmoran::test
