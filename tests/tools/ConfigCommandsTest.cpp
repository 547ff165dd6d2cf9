/*
 * Drives the tool's configuration commands (check-descriptor, check-manifest, check-games, options
 * and set-proxy) as child processes in a temporary folder and compares their exact output, error
 * text and exit status. The fixture's tool helper prepends the binary and runs it in that folder
 * with every proxy variable removed from its environment, passing any extra variables and standard
 * input. Tests write the XML files the commands read, so each result follows from file content
 * alone. The set-proxy tests then read quillmoran.xml back, through options or directly, to check
 * what was saved and that a refused or failed save left it untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

namespace Quillmoran {
namespace {

using namespace test;

class ConfigCommandsTest : public ::testing::Test {
 protected:
  // Runs the tool in the test folder, with no proxy in its environment
  // unless the test gives one.
  ProcessResult tool(std::vector<std::string> arguments, std::map<std::string, std::string> env = {},
                     const std::string& input = "") {
    ProcessOptions options;
    options.workingFolder = folder_.path();
    // Without this list, a proxy set in the environment running the tests would change what
    // options prints, since the options fall back to the system proxy.
    options.unsetEnv = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                        "ftp_proxy",  "FTP_PROXY",  "all_proxy",   "ALL_PROXY"};
    // Variables given here reach the child; the options test relies on this to supply http_proxy.
    options.env = std::move(env);
    options.input = input;
    // Callers pass only the subcommand and its arguments; the binary becomes the first argument
    // here.
    arguments.insert(arguments.begin(), toolBinary().string());
    return runProcess(arguments, options);
  }

  TempDir folder_;
};

TEST_F(ConfigCommandsTest, CheckDescriptorPrintsWhatTheLauncherReads) {
  writeFile(folder_ / "good.xml",
            "<?xml version=\"1.0\"?>\n"
            "<Quillmoran version=\"0.58\" path=\"http://updates.example/launcher/\" nux=\"qlm\">\n"
            "  <version> 1.0.8 </version>\n"
            "  <file type=\"patch\">\n"
            "    <path crc=\"CBF43926\">http://a.example/p.7z</path>\n"
            "    <path>http://b.example/p.7z</path>\n"
            "  </file>\n"
            "  <file type=\"full\"><path crc=\"0000abcd\">http://a.example/f.7z</path></file>\n"
            "</Quillmoran>\n");
  // The expected output shows what is read: launcher-url joins the path attribute with nux, and
  // the version text is trimmed. A path without crc prints 00000000, while a given crc is printed
  // as written, lower case kept.
  const ProcessResult ok = tool({"check-descriptor", "good.xml"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out,
            "launcher-version: 0.58\n"
            "launcher-url: http://updates.example/launcher/qlm\n"
            "game-version: 1.0.8\n"
            "file: patch\n"
            "  path: http://a.example/p.7z CBF43926\n"
            "  path: http://b.example/p.7z 00000000\n"
            "file: full\n"
            "  path: http://a.example/f.7z 0000abcd\n");
  EXPECT_EQ(ok.err, "");

  writeFile(folder_ / "bad.xml",
            "<Quillmoran version=\"1\" path=\"p\" nux=\"w\"><version>1</version><file type=\"Full\"/></Quillmoran>");
  // The type is matched with its case: "Full" is refused, while "full" is accepted above.
  const ProcessResult bad = tool({"check-descriptor", "bad.xml"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Unknow file type : Full\n");

  // A missing file fails with 1 like a bad one; a missing argument gives 2, the usage status.
  EXPECT_EQ(tool({"check-descriptor", "missing.xml"}).exitCode, 1);
  EXPECT_EQ(tool({"check-descriptor"}).exitCode, 2);
}

TEST_F(ConfigCommandsTest, CheckManifestPrintsOneLinePerEntry) {
  writeFile(folder_ / "manifest.xml",
            "<modifications>\n"
            "  <file action=\"add\" name=\"data/a.pak\" crc=\"cbf43926\"/>\n"
            "  <file action=\"patch\" nameFrom=\"p/core.vcdiff\" nameTo=\"core.dll\" crc=\"1f\"/>\n"
            "  <file action=\"remove\" name=\"old.dat\"/>\n"
            "  <file action=\"rename\"/>\n"
            "</modifications>\n");
  // In the output, add and remove repeat name in both name columns, and patch prints nameFrom then
  // nameTo. crc is upper-cased and padded to eight digits ("1f" gives 0000001F). An entry with no
  // crc prints 00000000; a missing crc is an error only for add, as the third error case shows.
  const ProcessResult ok = tool({"check-manifest", "manifest.xml"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out,
            "add\tdata/a.pak\tdata/a.pak\tCBF43926\n"
            "patch\tp/core.vcdiff\tcore.dll\t0000001F\n"
            "remove\told.dat\told.dat\t00000000\n"
            "rename\t\t\t00000000\n");

  struct Case {
    std::string content;  // "-" for no file
    std::string err;
  };
  const std::vector<Case> cases = {
      {"-", "error 50100: XML file doesn't exist\n"},
      {"<manifest/>", "error 50400: Malformed manifest XML : root is not a ELEMENT_ROOT element\n"},
      {"<modifications><file action=\"add\" name=\"a\" crc=\"1\"/><file action=\"add\" name=\"b\"/></modifications>",
       "error 50900: No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT\n"},
      {"<modifications><file action=\"remove\" name=\"../../home/x\"/></modifications>",
       "error 51000: Unsafe name for tag ELEMENT_FILE : ../../home/x\n"},
  };
  for (const Case& c : cases) {
    // Removing the file before each case clears the previous case's content, so the "-" case
    // really has no file.
    fs::remove(folder_ / "manifest.xml");
    if (c.content != "-") writeFile(folder_ / "manifest.xml", c.content);
    const ProcessResult bad = tool({"check-manifest", "manifest.xml"});
    EXPECT_EQ(bad.exitCode, 1) << c.content;
    EXPECT_EQ(bad.out, "") << c.content;
    EXPECT_EQ(bad.err, c.err);
  }
  // An unclosed root is a parse failure; only the message prefix is checked because the rest comes
  // from the XML parser.
  writeFile(folder_ / "manifest.xml", "<modifications>");
  const ProcessResult broken = tool({"check-manifest", "manifest.xml"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err.rfind("error 50200: Unable to load XML file ", 0), 0u) << broken.err;
}

TEST_F(ConfigCommandsTest, AValueThatCannotBePrintedOnOneLineFailsTheCommand) {
  // A line feed or a tab in a value would print lines or fields the file
  // never had; scripts would believe them.
  const std::string unprintable = "quillmoran-tool: a value holds a control character and cannot be printed\n";
  struct Case {
    std::string file, content;
    std::vector<std::string> command;
    std::string err;
  };
  // The first case shows that an unsafe-name error escapes control characters as \x0A and \x09, so
  // it still fits on one line. The descriptor version case fails version validation instead. All
  // other cases fail the whole command with nothing on standard output, even where the other
  // values were fine.
  const std::vector<Case> cases = {
      {"manifest.xml", "<modifications><file action=\"remove\" name=\"a&#10;add&#9;b\"/></modifications>",
       {"check-manifest", "manifest.xml"}, "error 51000: Unsafe name for tag ELEMENT_FILE : a\\x0Aadd\\x09b\n"},
      {"manifest.xml", "<modifications><file action=\"rename&#10;remove\"/></modifications>",
       {"check-manifest", "manifest.xml"}, unprintable},
      {"manifest.xml", "<modifications><file action=\"odd&#9;x\"/></modifications>",
       {"check-manifest", "manifest.xml"}, unprintable},
      {"descriptor.xml",
       "<Quillmoran version=\"1\" path=\"p\" nux=\"n\"><version>1&#10;game-version: 2</version></Quillmoran>",
       {"check-descriptor", "descriptor.xml"}, "Version number for the game is not valid\n"},
      {"descriptor.xml",
       "<Quillmoran version=\"1\" path=\"p&#10;launcher-url: x\" nux=\"n\"><version>1</version></Quillmoran>",
       {"check-descriptor", "descriptor.xml"}, unprintable},
      {"descriptor.xml",
       "<Quillmoran version=\"1\" path=\"p\" nux=\"n\"><version>1</version>"
       "<file type=\"full\"><path>http://a.example/f.7z 0&#10;file: patch</path></file></Quillmoran>",
       {"check-descriptor", "descriptor.xml"}, unprintable},
      {"games.xml",
       "<GamesConfigurations version=\"1\"><harrowfell><version>1</version><path>/g&#10;version: 2</path>"
       "</harrowfell></GamesConfigurations>",
       {"check-games", "games.xml"}, unprintable},
      {"quillmoran.xml", "<Config><proxy-ur>h&#10;proxy-port: 1</proxy-ur></Config>", {"options"}, unprintable},
      {"quillmoran.xml", "<Config><proxy-login>bob&#10;proxy-password: empty</proxy-login></Config>",
       {"options"}, unprintable},
  };
  // Each file is removed after its case, so the next command does not read it; manifest.xml and
  // descriptor.xml are each written several times.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(folder_ / c.file, c.content);
    const ProcessResult result = tool(c.command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    fs::remove(folder_ / c.file);
  }
}

TEST_F(ConfigCommandsTest, CheckGamesPrintsVersionAndPath) {
  writeFile(folder_ / "games.xml",
            "<GamesConfigurations version=\"1\">"
            "<harrowfell><version>1.0.7</version><path>/opt/harrowfell</path></harrowfell>"
            "<otherworld><version>3</version><path>/opt/other</path></otherworld>"
            "</GamesConfigurations>");
  // Without a game name, the harrowfell entry is printed; with a name, the element of that tag is
  // chosen.
  ProcessResult result = tool({"check-games", "games.xml"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "version: 1.0.7\npath: /opt/harrowfell\n");
  result = tool({"check-games", "games.xml", "otherworld"});
  EXPECT_EQ(result.out, "version: 3\npath: /opt/other\n");
  result = tool({"check-games", "games.xml", "nowhere"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "No data for game nowhere\n");
  result = tool({"check-games", "missing.xml"});
  EXPECT_EQ(result.exitCode, 1);
  // Unlike check-manifest, check-games reports a missing file with a plain message and no error
  // code.
  EXPECT_EQ(result.err, "Unable to load XML file\n");
}

TEST_F(ConfigCommandsTest, OptionsShowsTheLoadedRecordWithItsSystemFallback) {
  // With no quillmoran.xml in the folder, options prints the defaults. The password is only ever
  // shown as empty or set, never as its value.
  ProcessResult result = tool({"options"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "proxy-enabled: 0\nproxy-type: 1\nproxy-host: \nproxy-port: 0\nproxy-login: \n"
            "proxy-password: empty\n");
  // Logged where the launcher would log it: in the folder of the options.
  EXPECT_NE(readFile(folder_ / "logs.log").find("Unable to load XML file quillmoran.xml"), std::string::npos);

  fs::create_directory(folder_ / "game");
  // The game folder has no options file, so the proxy comes from http_proxy. Host and port are
  // taken from the URL, but the user and password in it do not show up as the login.
  result = tool({"options", "game"}, {{"http_proxy", "http://user:pw@proxy.example:3128/"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "proxy-enabled: 1\nproxy-type: 1\nproxy-host: proxy.example\nproxy-port: 3128\nproxy-login: \n"
            "proxy-password: empty\n");
  EXPECT_TRUE(fs::exists(folder_ / "game" / "logs.log"));

  // A folder that does not exist fails with status 1.
  EXPECT_EQ(tool({"options", "no-such-folder"}).exitCode, 1);
}

TEST_F(ConfigCommandsTest, SetProxyStoresTheProxyAndReadsThePasswordFromInput) {
  const std::string password = "s3cr\xc3\xa9t pass";
  // The password comes on standard input and so never appears among the arguments; a non-ASCII
  // character and a space are part of it.
  ProcessResult result = tool({"set-proxy", "--type", "socks4a", "--host", "proxy.example", "--port", "1081",
                               "--login", "bob", "--password-stdin"},
                              {}, password + "\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("s3cr"), std::string::npos);

  // The saved file must be readable and writable by its owner only (mode 0600) and must not hold
  // the password in clear.
  struct stat info{};
  ASSERT_EQ(::stat((folder_ / "quillmoran.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(folder_ / "quillmoran.xml").find("s3cr"), std::string::npos);

  // socks4a is stored as type 2; the later http proxy shows as type 1.
  result = tool({"options", folder_.path().string()});
  EXPECT_EQ(result.out,
            "proxy-enabled: 1\nproxy-type: 2\nproxy-host: proxy.example\nproxy-port: 1081\nproxy-login: bob\n"
            "proxy-password: set\n");
  EXPECT_EQ(result.out.find("s3cr"), std::string::npos);

  // --off keeps the rest; a new proxy drops the old credentials.
  EXPECT_EQ(tool({"set-proxy", ".", "--off"}).exitCode, 0);
  // Without a folder argument, options reads the working folder, where set-proxy saved.
  result = tool({"options"});
  EXPECT_EQ(result.out,
            "proxy-enabled: 0\nproxy-type: 2\nproxy-host: proxy.example\nproxy-port: 1081\nproxy-login: bob\n"
            "proxy-password: set\n");
  // Giving a new type and host without --login clears both the login and the password.
  EXPECT_EQ(tool({"set-proxy", "--type", "http", "--host", "other.example", "--port", "3128"}).exitCode, 0);
  result = tool({"options"});
  EXPECT_EQ(result.out,
            "proxy-enabled: 1\nproxy-type: 1\nproxy-host: other.example\nproxy-port: 3128\nproxy-login: \n"
            "proxy-password: empty\n");
}

TEST_F(ConfigCommandsTest, SetProxyRefusesIncompleteOrUnsafeArguments) {
  // Each argument list must be refused with the usage status before anything is saved; the check
  // after the loop confirms that no options file was created. A password given on the command line
  // is refused, since only --password-stdin is accepted.
  const std::vector<std::vector<std::string>> cases = {
      {"set-proxy"},
      {"set-proxy", "--type", "http", "--host", "h"},
      {"set-proxy", "--type", "ftp", "--host", "h", "--port", "1"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "0"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "65536"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80x"},
      {"set-proxy", "--type", "http", "--host", "a b", "--port", "80"},
      {"set-proxy", "--type", "http", "--host", " h", "--port", "80"},
      {"set-proxy", "--type", "http", "--host", "h ", "--port", "80"},
      // The options file is read without the blanks around a value.
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80", "--login", " bob"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80", "--login", "bob "},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80", "--login", "bob\n"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80", "--login", "b\tob"},
      {"set-proxy", "--type", "http", "--host", "h", "--port", "80", "--password", "visible"},
      {"set-proxy", "--off", "--host", "h"},
      {"set-proxy", "--type"},
  };
  for (const auto& arguments : cases) {
    const ProcessResult result = tool(arguments);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(folder_ / "quillmoran.xml"));
}

TEST_F(ConfigCommandsTest, SetProxyDoesNotReplaceOptionsItCouldNotRead) {
  // Saving would replace the settings the file holds (the proxy login among
  // them) with defaults.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<Config><proxy-login>bob</proxy-login>", "Unable to read the options in './quillmoran.xml' ("},
      {"<Options><proxy-login>bob</proxy-login></Options>",
       "Unable to read the options in './quillmoran.xml' (root is not Config element): nothing saved\n"},
      {"<Config><proxy-login>bob</proxy-login><!--" + std::string(5 << 20, ' ') + "--></Config>",
       "Unable to read the options in './quillmoran.xml' (file too large): nothing saved\n"},
  };
  // Each unreadable file is tried with both --off and a full proxy; both must fail with 1 and
  // leave the file byte for byte as it was. The first case checks only a prefix, because its
  // message goes on with parser text; the third passes a size limit through a 5 MiB comment.
  for (const auto& [content, err] : cases) {
    SCOPED_TRACE(err);
    writeFile(folder_ / "quillmoran.xml", content);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"set-proxy", "--off"},
          std::vector<std::string>{"set-proxy", "--type", "http", "--host", "h", "--port", "80"}}) {
      const ProcessResult result = tool(command);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err.rfind(err, 0), 0u) << result.err;
      EXPECT_EQ(readFile(folder_ / "quillmoran.xml"), content);
    }
  }
  // A missing file is a first start: the options are saved.
  fs::remove(folder_ / "quillmoran.xml");
  EXPECT_EQ(tool({"set-proxy", "--off"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(folder_ / "quillmoran.xml"));
}

TEST_F(ConfigCommandsTest, AFailedSaveLeavesTheOldFileAndFails) {
  // This first save creates the file that the failed save must leave unchanged.
  ASSERT_EQ(tool({"set-proxy", "--type", "http", "--host", "old.example", "--port", "80"}).exitCode, 0);
  const std::string before = readFile(folder_ / "quillmoran.xml");

  // An unprivileged user can read the options but not write in their folder.
  if (::geteuid() == 0) {
    // As root, permission bits would not stop the tool, so it is run under another user and group
    // id. That user can read the file through others_read but cannot create files in the
    // owner-only-writable folder.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder_ / "quillmoran.xml", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::others_read);
    ProcessOptions options;
    options.workingFolder = folder_.path();
    const ProcessResult result =
        runProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", toolBinary().string(),
                    "set-proxy", "--type", "http", "--host", "new.example", "--port", "81"},
                   options);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("Unable to save the options"), std::string::npos);
  } else {
    // For a non-root user, removing write permission from the folder is enough; it is restored
    // right after the run so the temporary folder can still be removed.
    fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const ProcessResult result = tool({"set-proxy", "--type", "http", "--host", "new.example", "--port", "81"});
    fs::permissions(folder_.path(), fs::perms::owner_all);
    EXPECT_EQ(result.exitCode, 1);
  }
  // In both branches the file must match its earlier content, so a save that cannot complete must
  // not have truncated or replaced it.
  EXPECT_EQ(readFile(folder_ / "quillmoran.xml"), before);
}

}  // namespace
}  // namespace Quillmoran
