// FormatNumber and ParseNumber against the slow references, swept over every 16-bit integer and
// many random singles, doubles and field texts.
#include "textio/number_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "textio/extended.h"
#include "textio/number_field.h"
#include "textio/number_text.h"
#include "textio/sweep_scale.h"

namespace powconv {
namespace {

using testing::kSweepScale;
using testing::ReferenceDecimalValue;
using testing::ReferenceNumberText;
using testing::ReferenceParseNumber;

TEST(NumberReferenceTest, FormatNumberAgreesWithTheReference) {
  for (int value = -32768; value <= 32767; ++value) {
    const Extended widened = Extended::FromInt16(static_cast<std::int16_t>(value));
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened)) << value;
    ASSERT_EQ(FormatInteger(static_cast<std::int16_t>(value)).view(), FormatNumber(widened).view())
        << value;
  }
  std::mt19937_64 random(20261220);
  // FormatSingle too, whose zeros and denormals take FormatNumber's way, as do values whose
  // digits end near a half (0x00807A04, which a rounding of its own would get wrong).
  for (float single : {0.0F, -0.0F, std::numeric_limits<float>::denorm_min(),
                       -std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                       std::bit_cast<float>(0x00807A04U)}) {
    ASSERT_EQ(FormatSingle(single).view(), ReferenceNumberText(Extended::FromSingle(single)))
        << single;
  }
  for (int i = 0; i < 75'000 * kSweepScale; ++i) {
    const float single = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(single)) continue;
    const Extended widened = Extended::FromSingle(single);
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened))
        << std::hex << std::bit_cast<std::uint32_t>(single);
    ASSERT_EQ(FormatSingle(single).view(), FormatNumber(widened).view())
        << std::hex << std::bit_cast<std::uint32_t>(single);
  }
  for (int i = 0; i < 12'500 * kSweepScale; ++i) {
    const double wide = std::bit_cast<double>(random());
    if (!std::isfinite(wide)) continue;
    const Extended widened = Extended::FromDouble(wide);
    ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened))
        << std::hex << std::bit_cast<std::uint64_t>(wide);
  }
  // Around the edges of the positional form and of 16 and 17 digits.
  for (double edge : {0.1, 1e15, 1e16, 1e17, 4503599627370496.0, 9007199254740992.0}) {
    double below = edge;
    double above = edge;
    for (int step = 0; step < 200; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      for (double near : {below, above}) {
        const Extended widened = Extended::FromDouble(near);
        ASSERT_EQ(FormatNumber(widened).view(), ReferenceNumberText(widened)) << near;
      }
    }
  }
  // The same edges with all 64 bits: just below 0.1 and 10^16 the digits round up to 10^16.
  const Extended tenth = Divide(Extended::FromUnsigned(1), Extended::FromUnsigned(10)).value;
  for (const Extended& edge : {tenth, Extended::FromUnsigned(1'000'000'000'000'000),
                               Extended::FromUnsigned(10'000'000'000'000'000)}) {
    for (std::uint64_t step = 0; step < 4000; ++step) {
      for (const std::uint64_t significand :
           {edge.significand() - step, edge.significand() + step}) {
        const Extended near =
            Extended::FromScaledInteger(step % 2 == 0, significand, edge.exponent() - 63);
        ASSERT_EQ(FormatNumber(near).view(), ReferenceNumberText(near)) << std::hex << significand;
      }
    }
  }
  // Any 80-bit pattern: denormals, values far outside binary64's range, unnormalized significands.
  for (int i = 0; i < 2'500 * kSweepScale; ++i) {
    const Extended any = Extended::FromBits({static_cast<std::uint16_t>(random()),
                                             random() >> (random() % 2 == 0 ? 0 : random() % 64)});
    if (!any.IsFinite()) continue;
    ASSERT_EQ(FormatNumber(any).view(), ReferenceNumberText(any))
        << std::hex << any.Bits().sign_exponent << " " << any.Bits().significand;
  }
}

// A decimal field text with its parts; the reference reads it back from those parts.
struct DecimalText {
  std::string text;
  bool negative = false;
  std::uint64_t mantissa = 0;
  int digits_after_point = 0;
  int exponent = 0;
};

DecimalText RandomDecimalText(std::mt19937_64& random) {
  DecimalText field;
  const int sign = static_cast<int>(random() % 3);
  if (sign == 1) field.text += "+";
  if (sign == 2) field.text += "-";
  field.negative = sign == 2;
  const int digit_count = 1 + static_cast<int>(random() % 18);
  const int point_at = static_cast<int>(random() % std::uint64_t(digit_count + 2)) - 1;
  for (int i = 0; i < digit_count; ++i) {
    if (i == point_at) field.text += ".";
    const int digit = static_cast<int>(random() % 10);
    field.text += static_cast<char>('0' + digit);
    field.mantissa = field.mantissa * 10 + std::uint64_t(digit);
    if (point_at >= 0 && i >= point_at) ++field.digits_after_point;
  }
  if (random() % 2 == 0) {
    field.exponent = static_cast<int>(random() % 601) - 300;
    field.text += "EeDd"[random() % 4];
    field.text += field.exponent < 0 ? "-" : (random() % 2 ? "+" : "");
    // Leading zeros now and then, so that exponents of every length up to seven digits come.
    if (random() % 4 == 0) field.text += std::string(random() % 5, '0');
    field.text += std::to_string(std::abs(field.exponent));
  }
  return field;
}

TEST(NumberReferenceTest, ParseNumberAgreesWithTheReference) {
  std::mt19937_64 random(1530);
  for (int i = 0; i < 50'000 * kSweepScale; ++i) {
    const DecimalText field = RandomDecimalText(random);
    const Extended expected = ReferenceDecimalValue(field.negative, field.mantissa,
                                                    field.digits_after_point, field.exponent);
    ASSERT_EQ(ReferenceParseNumber(field.text), expected) << field.text;
    ASSERT_EQ(ParseNumber(field.text), expected) << field.text;
  }
  // Texts of every length from a few bytes, so that digit runs end at every place of a word and
  // at the text's end, with malformed pieces among them.
  static constexpr char kBytes[] = "0123456789000.+-eEdD&hHbB8 \t,x";
  for (int i = 0; i < 50'000 * kSweepScale; ++i) {
    std::string text(random() % 32, '0');
    for (char& c : text) c = kBytes[random() % (sizeof kBytes - 1)];
    ASSERT_EQ(ParseNumber(text), ReferenceParseNumber(text)) << '"' << text << '"';
  }
  // The number texts of singles and doubles as earlier conversions wrote them, with their other
  // exponent spellings and with one byte changed, dropped or doubled: the texts the long path
  // reads, and their nearest neighbours, which it leaves to the general one.
  static constexpr char kChanges[] = "0123456789.+-EeDd x";
  for (int i = 0; i < 50'000 * kSweepScale; ++i) {
    const std::uint64_t bits = random();
    const Extended widened =
        i % 4 == 0 ? Extended::FromDouble(std::bit_cast<double>(bits))
                   : Extended::FromSingle(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    if (!widened.IsFinite()) continue;
    const NumberText number_text = FormatNumber(widened);
    std::string text(number_text.view().substr(number_text.chars[0] == '-' ? 0 : 1));
    text.pop_back();
    ASSERT_EQ(ParseNumber(text), ReferenceParseNumber(text)) << '"' << text << '"';
    if (const auto letter = text.find('E'); letter != std::string::npos && bits % 3 == 0) {
      text[letter] = "eDd"[bits % 9 / 3];
      if (text[letter + 1] == '+' && bits % 2 == 0) text.erase(letter + 1, 1);
      if (text[text.size() - 3] == '0') text.erase(text.size() - 3, 1);
    }
    ASSERT_EQ(ParseNumber(text), ReferenceParseNumber(text)) << '"' << text << '"';
    const std::size_t at = random() % text.size();
    const char change = kChanges[random() % (sizeof kChanges - 1)];
    switch (random() % 3) {
      case 0:
        text[at] = change;
        break;
      case 1:
        text.erase(at, 1);
        break;
      default:
        text.insert(at, 1, change);
    }
    ASSERT_EQ(ParseNumber(text), ReferenceParseNumber(text)) << '"' << text << '"';
    ASSERT_EQ(ParseField(text).value, ParseNumber(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace powconv
