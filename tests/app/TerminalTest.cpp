// The launcher on a terminal: its questions answered as a person would, and
// without a terminal, answered No or cancelled.
#include "LauncherFixture.h"

namespace Quillmoran {
namespace {

using namespace test;

constexpr const char* kQuestion = "Do you want to define your network settings ? [y/N] ";

class TerminalTest : public LauncherFixture {
 protected:
  ProcessResult runOnTerminal(const std::vector<std::pair<std::string, std::string>>& dialogue) {
    return test::runOnTerminal(dialogue, {launcher_.string()}, launcherOptions());
  }
  int descriptorRequests(const std::string& version) const {
    int count = 0;
    for (const std::string& request : server_.requests()) {
      if (request.find("harrowfell_" + version + ".xml") != std::string::npos) ++count;
    }
    return count;
  }
};

TEST_F(TerminalTest, TheNetworkQuestionEditsTheProxyAndThreeFailuresEndTheRun) {
  installGame({{"Harrowfell.exe", gameScript("1.0")}}, "1.0");  // no site: every fetch fails
  const ProcessResult run = runOnTerminal({
      {kQuestion, "y\n"},
      {"Access internet via Proxy [y/N] ", "y\n"},
      {"Protocol (HTTP, SOCKS4, SOCKS5) [HTTP] ", "socks4\n"},
      {"Name or Address: [] ", "proxy.example\n"},
      {"Port: [] ", "31a\n"},  // refused: asked again
      {"Port: [] ", "3128\n"},
      {"Login: [] ", "bob\n"},
      {"Password: ", "s3cret\n"},
      {kQuestion, "y\n"},
      {"Access internet via Proxy [Y/n] ", "n\n"},
      {kQuestion, "y\n"},
      {"Access internet via Proxy [y/N] ", "\n"},
      {"[30100]", ""},
  });
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << "the password was echoed";
  EXPECT_EQ(descriptorRequests("1.0"), 2);  // the second try went to the proxy
  // Every confirmed form was saved; the last one turned the proxy off.
  const ProcessResult options = runProcess({toolBinary().string(), "options", game_.string()});
  EXPECT_NE(options.out.find("proxy-enabled: 0"), std::string::npos) << options.out;
  EXPECT_NE(options.out.find("proxy-type: 2"), std::string::npos) << options.out;
  EXPECT_NE(options.out.find("proxy-host: proxy.example"), std::string::npos) << options.out;
  EXPECT_NE(options.out.find("proxy-port: 3128"), std::string::npos) << options.out;
  EXPECT_NE(options.out.find("proxy-login: bob"), std::string::npos) << options.out;
  EXPECT_NE(options.out.find("proxy-password: set"), std::string::npos) << options.out;
}

TEST_F(TerminalTest, AGameFileFailingTwiceEndsTheRunWithItsCode) {
  makeGame(folder_ / "v1.0", {{"Harrowfell.exe", gameScript("1.0")}}, "1.0");
  makeGame(folder_ / "v1.1", {{"Harrowfell.exe", gameScript("1.1")}}, "1.1");
  release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"});
  fs::remove(packagesFor("site", "1.0").front());
  installGame({{"Harrowfell.exe", gameScript("1.0")}}, "1.0");

  const ProcessResult run = runOnTerminal({
      {kQuestion, "y\n"},
      {"Access internet via Proxy [y/N] ", "\n"},
      {"Harrowfell: The application is unable access the Internet. [20102]", ""},
  });
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(gameStarts().empty());

  // The settings form left without an answer: the failed file would wait for
  // settings that never come, so the run ends there.
  const ProcessResult cancelled = runOnTerminal({
      {kQuestion, "y\n"},
      {"Access internet via Proxy [y/N] ", "\x04"},
  });
  EXPECT_EQ(cancelled.exitCode, 1) << cancelled.out;
  EXPECT_TRUE(gameStarts().empty());
}

TEST_F(TerminalTest, TheInstallFolderQuestion) {
  // A game folder elsewhere, current on the site.
  makeGame(folder_ / "v1.0", {{"Harrowfell.exe", gameScript("1.0")}}, "1.0");
  release("site", folder_ / "v1.0", "1.0");
  makeGame(folder_ / "other game", {{"Harrowfell.exe", gameScript("1.0")}}, "1.0");
  fs::permissions(folder_ / "other game" / "Harrowfell.exe", fs::perms(0755));
  // This folder has no games registry.
  installGame({}, "1.0");
  fs::remove(game_ / "games.xml");

  struct Case {
    std::string name;
    std::string answer;
    int exitCode;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a folder without game", "/nonexistent\n", 1, "This is not a valid Harrowfell installation folder [30200]"},
      {"no answer", "\n", 1, ""},
      {"Ctrl-C", "\x03", 130, ""},
      // Relative to the folder the launcher was started from.
      {"a game folder", "other game\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = runOnTerminal({{"Select Harrowfell installation folder: ", c.answer}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_NE(run.out.find("needs to know the current Harrowfell installation directory"), std::string::npos);
    if (!c.shown.empty()) {
      EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    }
  }
  // The launcher was copied into the chosen folder and started there; it
  // found the game current and started it.
  EXPECT_EQ(readFile(folder_ / "other game" / "quillmoran"), readFile(launcher_));
  ASSERT_TRUE(waitForGameStart());
  EXPECT_EQ(gameStarts(), std::vector<std::string>{"1.0"});

  // Without a terminal nobody can answer: the question is cancelled.
  const ProcessResult unattended = runLauncher();
  EXPECT_EQ(unattended.exitCode, 1);
  EXPECT_EQ(unattended.err,
            "Harrowfell: This software needs to know the current Harrowfell installation directory to run "
            "successfully.\n");

  // In the player's language, from the locale environment.
  ProcessOptions french = launcherOptions();
  french.env["LANG"] = "fr_FR.UTF-8";
  const ProcessResult inFrench = runProcess({launcher_.string()}, french);
  EXPECT_EQ(inFrench.exitCode, 1);
  EXPECT_EQ(inFrench.err,
            "Harrowfell: Pour pouvoir s'executer correctement, ce logiciel a besoin de connaitre le répertoire "
            "d'installation actuel de Harrowfell.\n");
}

TEST_F(TerminalTest, ProgressIsRewrittenInPlaceAndEnterPlaysAtOnce) {
  makeGame(folder_ / "v1.0", {{"Harrowfell.exe", gameScript("1.0")}, {"data.bin", gameBytes(300000, 1)}}, "1.0");
  makeGame(folder_ / "v1.1", {{"Harrowfell.exe", gameScript("1.1")}, {"data.bin", gameBytes(300000, 2)}}, "1.1");
  release("site", folder_ / "v1.1", "1.1", {"--from", (folder_ / "v1.0").string(), "--from-version", "1.0"});
  installGame({{"Harrowfell.exe", gameScript("1.0")}, {"data.bin", gameBytes(300000, 1)}}, "1.0");

  const ProcessResult run = runOnTerminal({{"Play (5)", "\n"}});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  ASSERT_TRUE(waitForGameStart());
  EXPECT_EQ(gameStarts(), std::vector<std::string>{"1.1"});
  // The speed line is drawn over itself, then replaced when the download is done.
  EXPECT_NE(run.out.find("\r\033[K[####################] 100% Current download speed: "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\r\033[KFile downloaded\r\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace Quillmoran
