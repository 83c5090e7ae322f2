/*
 * Checks the rules for file names as plain functions on strings, with no file system behind them:
 * wildcard matching, splitting a path and recognising a temporary file's name.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

namespace powconv {
namespace {

TEST(WildcardTest, MatchesLikeADirectorySearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The pattern has to cover the whole name and ignores letter case, so *.POW takes DATA.POW and
  // data.pow but not data.power. *.* also takes a name without a dot, and ? stands for exactly one
  // character.
  const Case cases[] = {
      {"*.POW", "data.pow", true},
      {"*.POW", "DATA.POW", true},
      {"*.POW", "data.power", false},
      {"*.POW", "data", false},
      {"*.*", "data", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"D?TA.*", "data.x", true},
      {"D?TA.*", "dta.x", false},
      {"*", "anything", true},
      {"A*B*C", "axxbyyc", true},
      {"A*B*C", "axxbyy", false},
      {"", "a", false},
      {"DATA", "DATA", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(PathPartsTest, FolderAndLeaf) {
  EXPECT_EQ(FolderOf("/a/b/c.pow"), "/a/b");
  EXPECT_EQ(FolderOf("/c.pow"), "/");
  EXPECT_EQ(FolderOf("c.pow"), ".");
  EXPECT_EQ(LeafOf("/a/b/c.pow"), "c.pow");
  EXPECT_EQ(LeafOf("c.pow"), "c.pow");
}

TEST(TempFileNameTest, OnlyOurFixedLengthPattern) {
  EXPECT_TRUE(IsTempFileName(".powconv-AB12cd90"));
  // Eight letters or digits must follow the prefix: seven, nine or a dot among them are refused.
  for (const char* other : {".powconv-AB12cd9", ".powconv-AB12cd901", ".powconv-AB12.d90",
                            "powconv-AB12cd90x", ".DATA.POW.AB12CD90"}) {
    EXPECT_FALSE(IsTempFileName(other)) << other;
  }
}

}  // namespace
}  // namespace powconv
