#include "files/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace powconv {
namespace {

struct Wtf8Case {
  std::u16string utf16;
  std::string wtf8;
};

TEST(Wtf8Test, ConvertsBothWays) {
  const Wtf8Case cases[] = {
      {u"", ""},
      {u"DATA.POW", "DATA.POW"},
      {u"Gr\u00FC\u00DFe",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Lone surrogates, at either end and side by side in the wrong order.
      {u"a\xD800", "a\xED\xA0\x80"},
      {u"\xDFFFz", "\xED\xBF\xBFz"},
      {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
      {u"\xD800\xD800\xDC00", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const Wtf8Case& test : cases) {
    EXPECT_EQ(Wtf8FromUtf16(test.utf16), test.wtf8);
    EXPECT_EQ(Utf16FromWtf8(test.wtf8), test.utf16);
  }
}

TEST(Wtf8Test, RefusesWhatIsNotWtf8) {
  const std::string cases[] = {
      "\x80",                      // a continuation byte first
      "\xC3",                      // cut short
      "\xE2\x82",                  // cut short
      "\xC3(",                     // a lead without its continuation
      "\xC0\xAF",                  // overlong '/'
      "\xE0\x80\xAF",              // overlong '/'
      "\xF0\x82\x82\xAC",          // overlong euro sign
      "\xF4\x90\x80\x80",          // above U+10FFFF
      "\xF8\x88\x80\x80\x80",      // five bytes
      "\xFF",                      //
      "\xED\xA0\x80\xED\xB0\x80",  // a pair written as its halves
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(Utf16FromWtf8(bytes), std::nullopt) << testing::PrintToString(bytes);
  }
}

TEST(Wtf8Test, EveryUnitPairRoundTrips) {
  for (char32_t first = 0; first <= 0xFFFF; ++first) {
    for (const char16_t second : {u'A', u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF'}) {
      const std::u16string text{static_cast<char16_t>(first), second};
      const std::string bytes = Wtf8FromUtf16(text);
      ASSERT_EQ(Utf16FromWtf8(bytes), text) << static_cast<unsigned>(first);
    }
  }
}

}  // namespace
}  // namespace powconv
