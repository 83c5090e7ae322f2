/*
 * Checks the helpers of file_system.h that work on names alone: splitting a path into folder and
 * leaf, and telling the temporary file pattern from that of a backup.
 */
#include "files/file_system.h"

#include <gtest/gtest.h>

namespace powconv {
namespace {

TEST(PathPartsTest, FolderAndLeaf) {
  EXPECT_EQ(FolderOf("/a/b/c.pow"), "/a/b");
  EXPECT_EQ(FolderOf("/c.pow"), "/");
  EXPECT_EQ(FolderOf("c.pow"), ".");
  EXPECT_EQ(LeafOf("/a/b/c.pow"), "c.pow");
  EXPECT_EQ(LeafOf("c.pow"), "c.pow");
}

TEST(TempFileNameTest, OnlyOurFixedLengthPattern) {
  EXPECT_TRUE(IsTempFileName(".powconv-AB12cd90"));
  // Each near miss breaks the pattern in its own way; "powconv-AB12cd90x" even keeps the right
  // length of 17 characters, so length alone must not be enough.
  for (const char* other : {".powconv-AB12cd9", ".powconv-AB12cd901", ".powconv-AB12.d90",
                            "powconv-AB12cd90x", ".DATA.POW.AB12CD90", ".powconv-old-AB12cd90"}) {
    EXPECT_FALSE(IsTempFileName(other)) << other;
  }
  // A backup's second name has a pattern of its own.
  EXPECT_TRUE(IsBackupTempFileName(".powconv-old-AB12cd90"));
  EXPECT_FALSE(IsBackupTempFileName(".powconv-AB12cd90"));
  EXPECT_FALSE(IsBackupTempFileName(".powconv-old-AB12cd9"));
}

}  // namespace
}  // namespace powconv
