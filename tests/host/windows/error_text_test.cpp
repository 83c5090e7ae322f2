#include "host/windows/error_text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace powconv {
namespace {

TEST(ErrorTextTest, WindowsWordsWithoutTheLineBreak) {
  const std::string words = ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(words.empty());
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
  EXPECT_NE(words.back(), ' ');
  EXPECT_EQ(ErrorText(0x2FFFFFFF), "Windows error 805306367");  // a number Windows has no text for
}

}  // namespace
}  // namespace powconv
