#include "textio/number_text.h"

#include <array>
#include <cassert>
#include <cstring>

#include "errors/error_codes.h"
#include "errors/failure.h"
#include "textio/powers_of_ten.h"

namespace powconv {

namespace {

// The value before layout: `digits` read as an integer, times 10^exponent.
struct Decimal {
  std::uint64_t digits;
  std::int32_t exponent;
};

// Stage 4: round(e x log10 2), with 1292913986 = round(log10 2 x 2^32); exact for every e an
// Extended can have, and a little beyond.
std::int32_t NearestDecimalExponent(std::int32_t e) {
  assert(e > -16600 && e < 16600);
  return static_cast<std::int32_t>((std::int64_t{e} * 1292913986 + (std::int64_t{1} << 31)) >> 32);
}

// The bounds of stage 7 and its factor.
constexpr Extended k10To15 = Extended::FromUnsigned(1'000'000'000'000'000);
constexpr Extended k10To16 = Extended::FromUnsigned(10'000'000'000'000'000);
constexpr Extended kTen = Extended::FromUnsigned(10);

// a > b for finite positive values.
bool Above(const Extended& a, const Extended& b) {
  return a.exponent() != b.exponent() ? a.exponent() > b.exponent()
                                      : a.significand() > b.significand();
}

// Stages 3 to 8 for |v|.
Decimal ToDecimal(const Extended& magnitude) {
  // Stage 3: zero.
  if (magnitude.IsZero()) return {0, 0};
  const std::int32_t e = magnitude.exponent();
  const std::int32_t q = NearestDecimalExponent(e);

  // Stage 5: whole numbers below 10^15.5 with all their digits (so e <= 51 here).
  if (q >= 0 && q <= 15 && e >= 0 && (magnitude.significand() << (e + 1)) == 0) {
    return {magnitude.significand() >> (63 - e), 0};
  }

  // Stage 6: y = |v| x 10^(15 - q), in [10^14.5, 10^15.8); one rounding.
  std::int32_t exponent = q - 15;
  WithFault<Extended> y = Multiply(magnitude, PowerOfTen(15 - q));
  assert(y.fault == ArithmeticFault::kNone);

  // Stage 7: at most one step into [10^15, 10^16].
  if (Above(y.value, k10To16)) {
    y = DivideByPowerOfTen(y.value, 1);
    ++exponent;
  } else if (Above(k10To15, y.value)) {
    y = Multiply(y.value, kTen);
    --exponent;
  }
  assert(y.fault == ArithmeticFault::kNone);

  // Stage 8: 16 digits, or 17 when y is or becomes 10^16.
  const Extended integer = RoundToInteger(y.value);
  assert(integer.exponent() >= 49 && integer.exponent() <= 53);
  return {integer.significand() >> (63 - integer.exponent()), exponent};
}

constexpr int kMaxDigits = 17;
// Runs of digits are moved with copies of this fixed size, so the buffers keep that much slack.
constexpr std::size_t kRun = 20;

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (below 10^8) as exactly eight digits.
void WriteEightDigits(std::uint32_t value, char* out) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  std::memcpy(out, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(out + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(out + 6, &kDigitPairs[2 * (low % 100)], 2);
}

// The DigitString of a value up to 10^16: its digits without leading zeros ("0" for zero).
class DigitString {
 public:
  explicit DigitString(std::uint64_t value) {
    assert(value <= 10'000'000'000'000'000U);
    constexpr std::uint64_t kHundredMillion = 100'000'000;
    chars_[0] = static_cast<char>('0' + value / (kHundredMillion * kHundredMillion));
    const std::uint64_t rest = value % (kHundredMillion * kHundredMillion);
    WriteEightDigits(static_cast<std::uint32_t>(rest / kHundredMillion), &chars_[1]);
    WriteEightDigits(static_cast<std::uint32_t>(rest % kHundredMillion), &chars_[9]);
    while (first_ < kMaxDigits - 1 && begin()[0] == '0') ++first_;
  }

  const char* begin() const { return chars_.data() + first_; }
  int size() const { return kMaxDigits - first_; }
  // The count of digits left when trailing zeros are dropped down to at least `keep` digits.
  int SizeWithoutTrailingZeros(int keep) const {
    int count = size();
    while (count > keep && begin()[count - 1] == '0') --count;
    return count;
  }

 private:
  std::array<char, kMaxDigits + kRun> chars_{};
  int first_ = 0;
};

// The layout of the sign, DigitString and DecimalExponent, trailing zeros after the point
// already dropped. Longest text: sign, 16 digits, point, "E+ddd" and the blank; four exponent
// digits (only for values far outside binary64's range) go with at most 15 digits after the
// point, as the 17th digit only occurs for 10^16.
NumberText Layout(bool negative, const Decimal& decimal) {
  const DigitString digits(decimal.digits);
  const int count = digits.size();
  const std::int32_t exponent = decimal.exponent;
  std::array<char, 32 + kRun> out;
  std::memset(out.data(), '0', out.size());  // the zeros after a leading point come from here
  out[0] = negative ? '-' : ' ';
  int length = 1;
  if (exponent == 0) {
    std::memcpy(&out[1], digits.begin(), kRun);
    length += count;
  } else if (exponent < 0 && -exponent <= 16) {
    const int before_point = count + exponent;
    if (before_point > 0) {
      const int end = digits.SizeWithoutTrailingZeros(before_point);
      std::memcpy(&out[1], digits.begin(), kRun);
      length += before_point;
      if (end > before_point) {
        out[static_cast<std::size_t>(length)] = '.';
        std::memcpy(&out[static_cast<std::size_t>(length + 1)], digits.begin() + before_point,
                    kRun);
        length += 1 + end - before_point;
      }
    } else {
      out[1] = '.';
      length = 2 - before_point;  // after the zeros
      std::memcpy(&out[static_cast<std::size_t>(length)], digits.begin(), kRun);
      length += digits.SizeWithoutTrailingZeros(1);
    }
  } else {
    const int end = digits.SizeWithoutTrailingZeros(1);
    out[1] = digits.begin()[0];
    length = 2;
    if (end > 1) {
      out[2] = '.';
      std::memcpy(&out[3], digits.begin() + 1, kRun);
      length = 2 + end;
    }
    const std::int32_t power = exponent + count - 1;
    const auto magnitude = static_cast<std::uint32_t>(power < 0 ? -power : power);
    char* at = &out[static_cast<std::size_t>(length)];
    at[0] = 'E';
    at[1] = power < 0 ? '-' : '+';
    int digit = 2;
    // A fourth digit only for values far outside binary64's range.
    if (magnitude >= 1000) at[digit++] = static_cast<char>('0' + magnitude / 1000);
    at[digit] = static_cast<char>('0' + magnitude / 100 % 10);
    std::memcpy(&at[digit + 1], &kDigitPairs[2 * (magnitude % 100)], 2);
    length += digit + 3;
  }
  out[static_cast<std::size_t>(length++)] = ' ';
  NumberText text;
  assert(length <= static_cast<int>(text.chars.size()));
  std::memcpy(text.chars.data(), out.data(), text.chars.size());
  text.length = static_cast<std::uint8_t>(length);
  return text;
}

}  // namespace

NumberText FormatNumber(const Extended& value) {
  // Stage 1: no text for a value that is not finite.
  if (!value.IsFinite()) RaiseError(kCodeOverflow);
  // Stage 2: the sign; negative zero prints as zero.
  const bool negative = value.IsNegative() && !value.IsZero();
  return Layout(negative, ToDecimal(value.Magnitude()));
}

}  // namespace powconv
