#include "config/Options.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "config/PasswordScrambler.h"

namespace Quillmoran {
namespace {

using namespace test;

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "ftp_proxy",  "FTP_PROXY",  "all_proxy",   "ALL_PROXY"};

// Every test runs in its own process (see quillmoran_add_test), so the
// working folder and the environment can be changed freely.
class ConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override {
    Options::kill();
    fs::current_path(previous_);
  }

  std::vector<std::string> logLines() const {
    std::vector<std::string> result;
    std::istringstream in(readFile(folder_ / "logs.log"));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  // The messages only, without level and source position.
  std::vector<std::string> logMessages() const {
    std::vector<std::string> result;
    for (const std::string& line : logLines()) {
      const size_t end = line.find(") ");
      result.push_back(line.substr(0, 6) + line.substr(end + 2));
    }
    return result;
  }

  TempDir folder_;
  fs::path previous_;
};

bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string allByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// ---------------------------------------------------------------- scrambling

using PasswordScramblerTest = ConfigFolderTest;

TEST_F(PasswordScramblerTest, RoundTripsForEveryOffsetAndLength) {
  const std::vector<std::string> passwords = {"", "a", "p@ss w0rd", std::string(120, 'x') + "end",
                                              allByteValues(), "caf\xc3\xa9 \xe9\x80\xff"};
  for (uint32_t offset = 0; offset < 50; ++offset) {
    for (const std::string& password : passwords) {
      const std::string scrambled = scramblePassword(password, offset);
      ASSERT_EQ(scrambled.size(), 2 + 2 * password.size());
      EXPECT_TRUE(isLowerHex(scrambled)) << scrambled;
      char offsetText[3];
      std::snprintf(offsetText, sizeof offsetText, "%02x", offset);
      EXPECT_EQ(scrambled.substr(0, 2), offsetText);
      EXPECT_EQ(unscramblePassword(scrambled), password) << "offset " << offset;
    }
  }
  // Nothing above is unreadable: no log line.
  EXPECT_FALSE(fs::exists(folder_ / "logs.log"));
}

TEST_F(PasswordScramblerTest, EachByteIsMixedWithTheKeyFromTheOffsetOn) {
  // Zero bytes show the key itself: 50 letters, digits or spaces, repeating,
  // and starting at the offset.
  const std::string zeros(100, '\0');
  auto keyStream = [&](uint32_t offset) {
    const std::string scrambled = scramblePassword(zeros, offset);
    std::string key;
    for (size_t i = 2; i < scrambled.size(); i += 2)
      key.push_back(static_cast<char>(std::stoi(scrambled.substr(i, 2), nullptr, 16)));
    return key;
  };
  const std::string key = keyStream(0);
  for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ' ') << int(c);
  EXPECT_EQ(key.substr(0, 50), key.substr(50, 50));
  EXPECT_EQ(keyStream(7).substr(0, 43), key.substr(7, 43));
  EXPECT_EQ(keyStream(7).substr(43, 7), key.substr(0, 7));
  // A stored offset above 49 (never written, but readable) wraps the same way.
  std::string storedWithLargeOffset = "39" + scramblePassword("secret", 7).substr(2);  // 0x39 = 57
  EXPECT_EQ(unscramblePassword(storedWithLargeOffset), "secret");
}

TEST_F(PasswordScramblerTest, TheStoredFormIsPinnedToTheDefaultKey) {
  // Options files written by earlier builds hold these texts. A build with
  // another key would read them as other passwords, without any error.
  struct Case {
    std::string password;
    uint32_t offset;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"hunter2", 7, "071a1a1912001e5e"},
      {"p\xc3\xa9 ss", 48, "301e99f84d4453"},  // the key wraps after its 50th character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scramblePassword(c.password, c.offset), c.stored);
    EXPECT_EQ(unscramblePassword(c.stored), c.password);
  }
}

TEST_F(PasswordScramblerTest, UpperCaseDigitsAreRead) {
  std::string scrambled = scramblePassword("Upper\xd0\x9f", 42);
  for (char& c : scrambled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(unscramblePassword(scrambled), "Upper\xd0\x9f");
}

TEST_F(PasswordScramblerTest, UnreadableStoredFormsGiveAnEmptyPassword) {
  struct Case {
    std::string stored;
    std::string logged;  // "" when nothing may be logged
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"0", ""},
      {"1f", ""},  // the stored form of an empty password
      {"abc", ""},
      {"abcde", ""},
      {"zz4142", "INFO  Unable to decrypt password [6 characters] : magic number non a valid hexa data"},
      {"g0", ""},      // too short: not even looked at
      {" 1414", ""},   // odd length
      {" 14142", "INFO  Unable to decrypt password [6 characters] : magic number non a valid hexa data"},
      {"-1414243", "INFO  Unable to decrypt password [8 characters] : magic number non a valid hexa data"},
      {"01zz", "INFO  Unable to decrypt password [4 characters] : 'zz' non a valid hexa data at position 2"},
      {"0141zz43", "INFO  Unable to decrypt password [8 characters] : 'zz' non a valid hexa data at position 4"},
      {"01414 ", "INFO  Unable to decrypt password [6 characters] : '4 ' non a valid hexa data at position 4"},
  };
  for (const Case& c : cases) {
    fs::remove(folder_ / "logs.log");
    EXPECT_EQ(unscramblePassword(c.stored), "") << c.stored;
    const auto messages = logMessages();
    if (c.logged.empty()) {
      EXPECT_TRUE(messages.empty()) << c.stored;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.stored;
      EXPECT_EQ(messages[0], c.logged);
    }
  }
}

TEST_F(PasswordScramblerTest, TheLogNeverHoldsTheStoredText) {
  std::string stored = scramblePassword("hunter2hunter2", 3);
  const std::string kept = stored;
  stored[10] = 'q';
  EXPECT_EQ(unscramblePassword(stored), "");
  const std::string log = readFile(folder_ / "logs.log");
  EXPECT_NE(log.find("non a valid hexa data at position 10"), std::string::npos);
  EXPECT_EQ(log.find(stored.substr(0, 10)), std::string::npos);
  EXPECT_EQ(log.find(kept.substr(12)), std::string::npos);
}

TEST_F(PasswordScramblerTest, OffsetsAreRandomAndReproducibleUnderASeed) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t offset = nextScrambleOffset();
    ASSERT_LT(offset, 50u);
    seen.insert(offset);
  }
  EXPECT_EQ(seen.size(), 50u);

  seedScrambleOffsets(1234);
  const std::string first = scramblePassword("same");
  const std::string second = scramblePassword("same");
  seedScrambleOffsets(1234);
  EXPECT_EQ(scramblePassword("same"), first);
  EXPECT_EQ(scramblePassword("same"), second);
  EXPECT_NE(first, second);
  EXPECT_EQ(unscramblePassword(first), "same");
  EXPECT_EQ(unscramblePassword(second), "same");

  // The empty password is the offset alone: "00" to "31".
  for (int i = 0; i < 200; ++i) {
    const std::string empty = scramblePassword("");
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_LE(std::stoi(empty, nullptr, 16), 49);
    EXPECT_EQ(unscramblePassword(empty), "");
  }
  EXPECT_FALSE(fs::exists(folder_ / "logs.log"));
}

// ------------------------------------------------------------------- options

class OptionsTest : public ConfigFolderTest {
 protected:
  // A fresh record loaded from "quillmoran.xml" in the test folder.
  Options* load() {
    Options::kill();
    Options* options = Options::getInstance();
    options->setFilePath("quillmoran.xml");
    options->load();
    return options;
  }
  Options* loadConfig(const std::string& children) {
    writeFile(folder_ / "quillmoran.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>" + children + "</Config>\n");
    return load();
  }
  static void expectRates(const Options* options) {
    EXPECT_EQ(options->getGlobalDownloadRate(), 40);
    EXPECT_EQ(options->getGlobalUploadRate(), 4);
    EXPECT_EQ(options->getP2pDownloadRate(), 40);
    EXPECT_EQ(options->getP2pUploadRate(), 4);
  }
  static void expectDefaults(const Options* options) {
    EXPECT_FALSE(options->isProxyEnabled());
    EXPECT_EQ(options->getProxyType(), PROXY_HTTP);
    EXPECT_EQ(options->getProxyUrl(), "");
    EXPECT_EQ(options->getProxyPort(), 0);
    EXPECT_EQ(options->getProxyLogin(), "");
    EXPECT_EQ(options->getProxyPassword(), "");
    expectRates(options);
  }
};

TEST_F(OptionsTest, BeforeAnyLoadTheRecordHoldsItsInitialValues) {
  const Options* options = Options::getInstance();
  EXPECT_EQ(options->getFilePath(), fs::path());
  EXPECT_FALSE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyType(), PROXY_SOCKS5);
  EXPECT_EQ(options->getProxyPort(), 0);
}

TEST_F(OptionsTest, NoFileAndNoSystemProxyGiveTheDefaults) {
  expectDefaults(load());
  EXPECT_EQ(logMessages(),
            std::vector<std::string>{"INFO  Unable to load XML file quillmoran.xml. Using default values"});
}

TEST_F(OptionsTest, UnreadableFilesGiveTheDefaults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "INFO  Unable to load XML file quillmoran.xml. Using default values"},
      {"not xml at all", "INFO  Unable to load XML file quillmoran.xml. Using default values"},
      {"<Config><proxy-port>3</proxy-port>", "INFO  Unable to load XML file quillmoran.xml. Using default values"},
      {"<Options><proxy-port>3</proxy-port></Options>",
       "INFO  Malformed XML : root is not Config element. Using default values"},
  };
  for (const auto& [content, line] : cases) {
    fs::remove(folder_ / "logs.log");
    writeFile(folder_ / "quillmoran.xml", content);
    expectDefaults(load());
    EXPECT_EQ(logMessages(), std::vector<std::string>{line}) << content;
  }
}

TEST_F(OptionsTest, WhatIsNotARegularFileOfSaneSizeIsNotReadAndNeverWaitedFor) {
  const fs::path file = folder_ / "quillmoran.xml";
  struct Case {
    std::string name;
    std::function<void()> put;
  };
  const std::vector<Case> cases = {
      // Reading a FIFO nobody writes to would wait for ever.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      // The XML library would ask for an absurd amount of memory.
      {"a folder", [&] { fs::create_directory(file); }},
      // Well-formed, but no options file is anywhere near that size.
      {"a huge file",
       [&] {
         writeFile(file, "<Config><proxy-ur>huge.example</proxy-ur><!--" + std::string(5 << 20, ' ') +
                             "--></Config>");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / "logs.log");
    c.put();
    expectDefaults(load());
    EXPECT_EQ(logMessages(),
              std::vector<std::string>{"INFO  Unable to load XML file quillmoran.xml. Using default values"});
    EXPECT_EQ(Options::getInstance()->getFileStatus(), Options::FileStatus::Failed);
    fs::remove_all(file);
  }
}

TEST_F(OptionsTest, TheLoadTellsAMissingFileFromOneItCouldNotUse) {
  EXPECT_EQ(Options::getInstance()->getFileStatus(), Options::FileStatus::NotLoaded);
  EXPECT_EQ(load()->getFileStatus(), Options::FileStatus::Missing);
  std::string problem;
  EXPECT_EQ(loadConfig("<proxy-port>3</proxy-port>")->getFileStatus(&problem), Options::FileStatus::Read);
  EXPECT_EQ(problem, "");
  writeFile(folder_ / "quillmoran.xml", "<Config>");
  EXPECT_EQ(load()->getFileStatus(&problem), Options::FileStatus::Failed);
  EXPECT_NE(problem, "");
  writeFile(folder_ / "quillmoran.xml", "<Options/>");
  EXPECT_EQ(load()->getFileStatus(&problem), Options::FileStatus::Failed);
  EXPECT_EQ(problem, "root is not Config element");
}

TEST_F(OptionsTest, TheSystemProxyFillsWhatTheFileLacks) {
  ::setenv("http_proxy", "proxy.example:3128", 1);
  Options* options = load();
  EXPECT_TRUE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyUrl(), "proxy.example");
  EXPECT_EQ(options->getProxyPort(), 3128);
  EXPECT_EQ(options->getProxyType(), PROXY_HTTP);

  // Without an HTTP entry the SOCKS one is used, still with type 1.
  ::unsetenv("http_proxy");
  ::setenv("ALL_PROXY", "socks5h://user:secret@socks.example", 1);
  options = load();
  EXPECT_TRUE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyUrl(), "socks.example");
  EXPECT_EQ(options->getProxyPort(), 1080);
  EXPECT_EQ(options->getProxyType(), PROXY_HTTP);
  EXPECT_EQ(readFile(folder_ / "logs.log").find("secret"), std::string::npos);

  // What the file holds wins.
  options = loadConfig("<proxy-enabled>0</proxy-enabled><proxy-ur>mine</proxy-ur><proxy-port>81</proxy-port>");
  EXPECT_FALSE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyUrl(), "mine");
  EXPECT_EQ(options->getProxyPort(), 81);
}

TEST_F(OptionsTest, EachElementFallsBackAloneWhenMissingEmptyOrUnconvertible) {
  ::setenv("http_proxy", "http://system.example:8080/", 1);
  struct Case {
    std::string children;
    bool enabled;
    std::string host;
    int32_t port;
    int16_t type;
  };
  // The white-space policy: text is read without its surrounding blanks.
  const std::vector<Case> cases = {
      {"", true, "system.example", 8080, 1},
      {"<proxy-enabled>0</proxy-enabled>", false, "system.example", 8080, 1},
      {"<proxy-enabled> 0\n</proxy-enabled>", false, "system.example", 8080, 1},
      {"<proxy-enabled>true</proxy-enabled>", true, "system.example", 8080, 1},
      {"<proxy-enabled>false</proxy-enabled>", true, "system.example", 8080, 1},
      {"<proxy-ur></proxy-ur>", true, "system.example", 8080, 1},
      {"<proxy-ur>   </proxy-ur>", true, "system.example", 8080, 1},
      {"<proxy-ur>\n  cache.lan \n</proxy-ur>", true, "cache.lan", 8080, 1},
      {"<proxy-url>typo.lan</proxy-url>", true, "system.example", 8080, 1},
      {"<proxy-port>3128</proxy-port>", true, "system.example", 3128, 1},
      {"<proxy-port> +3128 </proxy-port>", true, "system.example", 3128, 1},
      {"<proxy-port>-1</proxy-port>", true, "system.example", -1, 1},
      {"<proxy-port>3128x</proxy-port>", true, "system.example", 8080, 1},
      {"<proxy-port>2147483648</proxy-port>", true, "system.example", 8080, 1},
      {"<proxy-port>2147483647</proxy-port>", true, "system.example", 2147483647, 1},
      {"<proxy-port>0x50</proxy-port>", true, "system.example", 8080, 1},
      {"<proxy-type>2</proxy-type>", true, "system.example", 8080, 2},
      {"<proxy-type> 3 </proxy-type>", true, "system.example", 8080, 3},
      {"<proxy-type>5</proxy-type>", true, "system.example", 8080, 1},
      {"<proxy-type>0</proxy-type>", true, "system.example", 8080, 1},
      {"<proxy-type>abc</proxy-type>", true, "system.example", 8080, 1},
      {"<proxy-type>65539</proxy-type>", true, "system.example", 8080, 1},
      {"<proxy-type a=\"1\">2</proxy-type><proxy-type>3</proxy-type>", true, "system.example", 8080, 2},
  };
  for (const Case& c : cases) {
    const Options* options = loadConfig(c.children);
    EXPECT_EQ(options->isProxyEnabled(), c.enabled) << c.children;
    EXPECT_EQ(options->getProxyUrl(), c.host) << c.children;
    EXPECT_EQ(options->getProxyPort(), c.port) << c.children;
    EXPECT_EQ(options->getProxyType(), c.type) << c.children;
    EXPECT_EQ(options->getProxyLogin(), "") << c.children;
    expectRates(options);
  }
  // Without a system proxy, an unreadable switch means off.
  ::unsetenv("http_proxy");
  EXPECT_FALSE(loadConfig("<proxy-enabled>true</proxy-enabled>")->isProxyEnabled());
  // A single element read silently: no log line at all.
  EXPECT_TRUE(logLines().empty());
}

TEST_F(OptionsTest, AStoredPasswordThatCannotBeReadGivesAnEmptyOne) {
  Options* options = loadConfig("<proxy-login>bob</proxy-login><proxy-password>01zz</proxy-password>");
  EXPECT_EQ(options->getProxyLogin(), "bob");
  EXPECT_EQ(options->getProxyPassword(), "");
  EXPECT_EQ(logMessages(), std::vector<std::string>{
                               "INFO  Unable to decrypt password [4 characters] : 'zz' non a valid hexa "
                               "data at position 2"});
}

TEST_F(OptionsTest, SaveThenLoadGivesBackTheProxyFields) {
  const std::string password = "p<a>ss&\"w'0rd \xc3\xa9\xe9\x80\xff" + std::string(60, 'z');
  const std::string login = "jos\xc3\xa9 <admin> & \xe9";  // bytes as held, no conversion
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->setProxyEnabled(true);
  options->setProxyType(PROXY_SOCKS4A);
  options->setProxyUrl("proxy.example");
  options->setProxyPort(1081);
  options->setProxyLogin(login);
  options->setProxyPassword(password);
  options->setGlobalDownloadRate(7);
  options->setP2pUploadRate(9);
  ASSERT_TRUE(options->save());

  struct stat info{};
  ASSERT_EQ(::stat((folder_ / "quillmoran.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string file = readFile(folder_ / "quillmoran.xml");
  EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>", 0), 0u) << file;
  size_t previous = 0;
  for (const char* element : {"<proxy-enabled>1<", "<proxy-ur>proxy.example<", "<proxy-port>1081<",
                              "<proxy-login>", "<proxy-password>", "<proxy-type>2<"}) {
    const size_t at = file.find(element);
    ASSERT_NE(at, std::string::npos) << element;
    EXPECT_GT(at, previous) << element;
    previous = at;
  }
  EXPECT_NE(file.find("jos\xc3\xa9 &lt;admin&gt; &amp; \xe9"), std::string::npos);
  EXPECT_EQ(file.find("rate"), std::string::npos);
  EXPECT_EQ(file.find("zzzz"), std::string::npos);  // never the password in clear

  options = load();
  EXPECT_TRUE(options->isProxyEnabled());
  EXPECT_EQ(options->getProxyType(), PROXY_SOCKS4A);
  EXPECT_EQ(options->getProxyUrl(), "proxy.example");
  EXPECT_EQ(options->getProxyPort(), 1081);
  EXPECT_EQ(options->getProxyLogin(), login);
  EXPECT_EQ(options->getProxyPassword(), password);
  expectRates(options);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(OptionsTest, EveryElementIsWrittenAlsoWhenEmpty) {
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->setProxyType(PROXY_SOCKS5);
  ASSERT_TRUE(options->save());
  const std::string file = readFile(folder_ / "quillmoran.xml");
  for (const char* element : {"<proxy-enabled>0</proxy-enabled>", "<proxy-ur></proxy-ur>",
                              "<proxy-port>0</proxy-port>", "<proxy-login></proxy-login>",
                              "<proxy-type>3</proxy-type>"})
    EXPECT_NE(file.find(element), std::string::npos) << element << "\n" << file;
  // The empty password is the offset alone.
  const size_t at = file.find("<proxy-password>");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(file.substr(at + 18, 17), "</proxy-password>") << file;
  EXPECT_EQ(load()->getProxyPassword(), "");
  EXPECT_TRUE(logLines().empty());
}

TEST_F(OptionsTest, EachSaveScramblesThePasswordAfresh) {
  seedScrambleOffsets(99);
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->setProxyPassword("same password");
  auto storedPassword = [&] {
    const std::string file = readFile(folder_ / "quillmoran.xml");
    const size_t start = file.find("<proxy-password>") + 16;
    return file.substr(start, file.find('<', start) - start);
  };
  ASSERT_TRUE(options->save());
  const std::string first = storedPassword();
  ASSERT_TRUE(options->save());
  const std::string second = storedPassword();
  EXPECT_NE(first, second);
  EXPECT_EQ(unscramblePassword(first), "same password");
  EXPECT_EQ(load()->getProxyPassword(), "same password");
}

TEST_F(OptionsTest, AFailedSaveLeavesThePreviousFileWhole) {
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->setProxyUrl("old.example");
  options->setProxyPassword("old");
  ASSERT_TRUE(options->save());
  const std::string before = readFile(folder_ / "quillmoran.xml");

  // The disk fills up in the middle of the write: the file-size limit stops
  // it after 64 bytes, as a full disk would.
  options->setProxyUrl("new.example");
  options->setProxyLogin(std::string(400, 'l'));
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = options->save();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(readFile(folder_ / "quillmoran.xml"), before);
  // The record in memory is unchanged and stays in use.
  EXPECT_EQ(options->getProxyUrl(), "new.example");
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"quillmoran.xml"});

  // A folder in the file's place: nothing can be written.
  options->setFilePath("taken");
  fs::create_directories(folder_ / "taken" / "inside");
  EXPECT_FALSE(options->save());
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
  // A folder that does not exist.
  options->setFilePath(folder_ / "missing" / "quillmoran.xml");
  EXPECT_FALSE(options->save());
}

TEST_F(OptionsTest, ASaveNeverReplacesWhatIsNotTheUsersOwnWritableFile) {
  // A rename needs only the folder's permission, so each of these would be
  // replaced (even as root) unless the save looks first.
  TempDir elsewhere;
  const fs::path file = folder_ / "quillmoran.xml";
  const std::string kept = "<Config><proxy-login>bob</proxy-login></Config>";
  struct Case {
    std::string name;
    std::function<void()> put;
    std::function<void()> check;  // what was there is untouched
  };
  auto keptFile = [&] { EXPECT_EQ(readFile(file), kept); };
  std::vector<Case> cases = {
      {"a link to a file",
       [&] {
         writeFile(elsewhere / "target", kept);
         fs::create_symlink(elsewhere / "target", file);
       },
       [&] {
         EXPECT_TRUE(fs::is_symlink(file));
         EXPECT_EQ(readFile(elsewhere / "target"), kept);
       }},
      {"a dangling link", [&] { fs::create_symlink(elsewhere / "nothing", file); },
       [&] {
         EXPECT_TRUE(fs::is_symlink(file));
         EXPECT_FALSE(fs::exists(elsewhere / "nothing"));
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       [&] { EXPECT_TRUE(fs::is_fifo(file)); }},
      {"a read-only file",
       [&] {
         writeFile(file, kept);
         fs::permissions(file, fs::perms::owner_read);
       },
       keptFile},
      {"a file its owner cannot read",
       [&] {
         writeFile(file, kept);
         fs::permissions(file, fs::perms::owner_write);
       },
       keptFile},
  };
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    cases.push_back({"another user's file",
                     [&] {
                       writeFile(file, kept);
                       ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
                     },
                     keptFile});
  }
  Options* options = Options::getInstance();
  options->setFilePath("quillmoran.xml");
  options->setProxyUrl("new.example");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    EXPECT_FALSE(options->save());
    c.check();
    fs::remove(file);
  }
  // The user's own file is replaced as before.
  writeFile(file, kept);
  EXPECT_TRUE(options->save());
  EXPECT_NE(readFile(file).find("new.example"), std::string::npos);
}

TEST_F(OptionsTest, SettersStoreWhatTheyGet) {
  Options* options = Options::getInstance();
  options->setProxyType(9);
  options->setProxyPort(-4);
  options->setGlobalUploadRate(123456);
  EXPECT_EQ(options->getProxyType(), 9);
  EXPECT_EQ(options->getProxyPort(), -4);
  EXPECT_EQ(options->getGlobalUploadRate(), 123456);
  // A loaded record always has a known type.
  options->setFilePath("quillmoran.xml");
  ASSERT_TRUE(options->save());
  EXPECT_EQ(load()->getProxyType(), PROXY_HTTP);
}

}  // namespace
}  // namespace Quillmoran
