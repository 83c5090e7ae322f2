#include "host/windows/process_environment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace powconv {
namespace {

// A variable of the process's own, removed again at the end.
class ProcessEnvironmentTest : public ::testing::Test {
 protected:
  ~ProcessEnvironmentTest() override { SetEnvironmentVariableW(kName, nullptr); }
  static constexpr const wchar_t* kName = L"POWCONV_TEST_VARIABLE";
};

TEST_F(ProcessEnvironmentTest, ValuesComeAsWtf8OfAnyLength) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"", ""},
      {L"B:\\DATA", "B:\\DATA"},
      {L"C:\\Gr\u00FC\u00DFe\\\u20AC",
       "C:\\Gr\xC3\xBC\xC3\x9F"
       "e\\\xE2\x82\xAC"},
      {L"x\xD800y", "x\xED\xA0\x80y"},  // a lone surrogate
      // Longer than a first guess of the room the value needs.
      {std::wstring(5000, L'\u00E9'),
       [] {
         std::string bytes;
         for (int i = 0; i < 5000; ++i) bytes += "\xC3\xA9";
         return bytes;
       }()},
  };
  for (const auto& [value, expected] : cases) {
    ASSERT_NE(SetEnvironmentVariableW(kName, value.c_str()), 0);
    EXPECT_EQ(HostEnvironment().Get("POWCONV_TEST_VARIABLE"), expected);
  }
}

TEST_F(ProcessEnvironmentTest, AVariableNotSetIsNone) {
  SetEnvironmentVariableW(kName, nullptr);
  EXPECT_EQ(HostEnvironment().Get("POWCONV_TEST_VARIABLE"), std::nullopt);
  EXPECT_EQ(HostEnvironment().Get("\xFF"), std::nullopt);  // no name it could be
}

}  // namespace
}  // namespace powconv
