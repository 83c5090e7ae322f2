// The golden pair in tests/golden: an old file that uses every plain field form, over lines and
// across them, with blanks, commas, CR LF and LF; and the new file it must give, checked by hand.
// CI converts the same pair with the packaged program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "datafiles/new_data_file.h"
#include "datafiles/old_data_file.h"

namespace powconv {
namespace {

std::string GoldenFile(const std::string& name) {
  std::ifstream file(std::string(POWCONV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(GoldenPairTest, TheOldFileGivesTheNewFileByteForByte) {
  RecordStore store = MakeStartedRecordStore();
  const std::string old_file = GoldenFile("old.pow");
  MemoryByteSource source(old_file);
  ReadRecords(store, source);
  EXPECT_EQ(NewStructureText(store), GoldenFile("new.pow"));
}

}  // namespace
}  // namespace powconv
