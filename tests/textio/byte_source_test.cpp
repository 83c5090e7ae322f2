/*
 * Checks reading a file through a block buffer: a reader looks at the available bytes, advances
 * past those it used, and gets an empty view at the end. Plain reading stops at the end mark 1Ah,
 * while copying passes the whole file on. The files live in a fake file system that can also
 * refuse a chosen read.
 */
#include "textio/byte_source.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/failure.h"
#include "fakes/fake_file_system.h"
#include "files/name_walk.h"

namespace powconv {
namespace {

class FileByteSourceTest : public ::testing::Test {
 protected:
  FileHandle Open(const std::string& contents) {
    files_.AddFile("/f", contents);
    HostStatus status;
    // Release() takes the handle from its owner, so it stays open when this function returns.
    const FileHandle handle =
        OpenWalkedForReading(files_, WalkHostPath(files_, "/f", status), status).file.Release();
    EXPECT_FALSE(status.failed());
    return handle;
  }

  // Everything the source gives, taken in steps of `step` bytes as a reader would.
  static std::string ReadAll(ByteSource& source, std::size_t step) {
    std::string bytes;
    for (std::string_view available; !(available = source.Available()).empty();) {
      const std::size_t count = std::min(step, available.size());
      bytes.append(available.substr(0, count));
      source.Advance(count);
    }
    return bytes;
  }

  FakeFileSystem files_;
};

// Bytes 0..250 over and over, never the end mark 1Ah (26).
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Gives 27 to 226 and starts again at position 200, so 26 cannot occur.
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(27 + at % 200);
  return bytes;
}

TEST_F(FileByteSourceTest, ReadsBlockByBlockToTheEnd) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{100}, kFileBlockSize, 3 * kFileBlockSize + 17}) {
    const std::string contents = Pattern(size);
    FileByteSource source(files_, Open(contents));
    // A file of exactly one block does not count as ending in it: a full block can't show that
    // nothing follows.
    EXPECT_EQ(source.EndsInFirstBlock(), size < kFileBlockSize) << size;
    EXPECT_EQ(source.FirstBlock(), contents.substr(0, kFileBlockSize)) << size;
    // Starts at byte 0 again, so looking at the first block above used nothing up.
    EXPECT_EQ(ReadAll(source, 1000), contents) << size;
    EXPECT_TRUE(source.Available().empty());
  }
}

TEST_F(FileByteSourceTest, AnEndMarkEndsTheInputButNotTheCopy) {
  // The mark stands 10 bytes into the second block, so it must be found after a refill too.
  const std::string contents = Pattern(kFileBlockSize + 10) + "\x1A" + "after";
  FileByteSource reading(files_, Open(contents));
  EXPECT_EQ(ReadAll(reading, 4096), contents.substr(0, kFileBlockSize + 10));
  EXPECT_TRUE(reading.Available().empty());

  FileByteSource copying(files_, Open(contents));
  std::string copy;
  copying.CopyAll([&](std::string_view bytes) {
    copy.append(bytes);
    return true;
  });
  EXPECT_EQ(copy, contents);
  EXPECT_TRUE(copying.Available().empty());
}

TEST_F(FileByteSourceTest, ARefusedReadRaisesItsCode) {
  const FileHandle handle = Open(Pattern(2 * kFileBlockSize));
  files_.FailAt(FsCall::kRead, 2, InjectedFault::System(5));
  FileByteSource source(files_, handle);
  // Using up the first block forces the next Available() to read again, which is the call that
  // fails.
  source.Advance(source.Available().size());
  try {
    source.Available();
    FAIL() << "the second block read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kCodeAccessDenied);
  }
}

}  // namespace
}  // namespace powconv
