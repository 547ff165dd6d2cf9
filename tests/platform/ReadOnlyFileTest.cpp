/*
 * Tests ReadOnlyFile: open refuses anything that is not a regular file and records an Error code;
 * a FIFO is refused without hanging, and so is a link when links are not followed. readAt returns
 * short counts only at the end of the file. readAll and readWholeFile refuse files above a size
 * cap. Moving a ReadOnlyFile hands over its descriptor so that it is closed once.
 */
#include "platform/ReadOnlyFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"

namespace Quillmoran::platform {
namespace {

using namespace test;
using Error = ReadOnlyFile::Error;

TEST(ReadOnlyFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  writeFile(dir / "file", "abc");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  fs::create_symlink(dir / "file", dir / "link");

  struct Case {
    const char* name;
    bool followLinks;
    Error expected;
  };
  // A link opens as its target only when followLinks is true; otherwise it is NotRegular.
  for (const Case& c : {Case{"file", false, Error::None}, Case{"missing", true, Error::Missing},
                        Case{"folder", true, Error::NotRegular}, Case{"fifo", true, Error::NotRegular},
                        Case{"link", true, Error::None}, Case{"link", false, Error::NotRegular}}) {
    SCOPED_TRACE(c.name);
    ReadOnlyFile file;
    // open returns true exactly when no error is expected, and isOpen agrees with it.
    EXPECT_EQ(file.open(dir / c.name, c.followLinks), c.expected == Error::None);
    EXPECT_EQ(file.error(), c.expected);
    EXPECT_EQ(file.isOpen(), c.expected == Error::None);
  }
}

TEST(ReadOnlyFileTest, ReadsAtOffsetsAndWholeFilesBelowTheCap) {
  TempDir dir;
  writeFile(dir / "file", "0123456789");
  ReadOnlyFile file;
  ASSERT_TRUE(file.open(dir / "file"));
  EXPECT_EQ(file.size(), 10u);
  char buffer[8];
  EXPECT_EQ(file.readAt(6, buffer, sizeof buffer), 4);  // short only at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // At offset 10, equal to the size, nothing is read and 0 is returned.
  EXPECT_EQ(file.readAt(10, buffer, sizeof buffer), 0);

  std::string content;
  // A cap equal to the size, 10 bytes, is accepted; a cap of 9 fails with TooLarge and also clears
  // the content read just before.
  EXPECT_TRUE(file.readAll(content, 10));
  EXPECT_EQ(content, "0123456789");
  EXPECT_FALSE(file.readAll(content, 9));
  EXPECT_EQ(file.error(), Error::TooLarge);
  EXPECT_TRUE(content.empty());

  Error error = Error::None;
  // A folder passed to readWholeFile reports NotRegular through the error pointer.
  EXPECT_FALSE(ReadOnlyFile::readWholeFile(dir.path(), 100, content, &error));
  EXPECT_EQ(error, Error::NotRegular);
}

TEST(ReadOnlyFileTest, MovingHandsTheDescriptorOverAndClosingIsOnce) {
  TempDir dir;
  writeFile(dir / "file", "x");
  ReadOnlyFile first;
  ASSERT_TRUE(first.open(dir / "file"));
  const int fd = first.descriptor();
  ReadOnlyFile second = std::move(first);
  // The moved-from object is left closed, so only second owns the descriptor.
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(second.descriptor(), fd);
  second.close();
  EXPECT_FALSE(second.isOpen());
  struct stat status {};
  EXPECT_NE(::fstat(fd, &status), 0);  // closed, not leaked
}

}  // namespace
}  // namespace Quillmoran::platform
