#include "textio/number_text.h"

#include <array>
#include <bit>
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

// Stage 8: y, a value from 10^15 to 10^16 (so 2^49 <= y < 2^54), rounded to an integer, ties to
// even.
std::uint64_t NearestInteger(const Extended& y) {
  assert(y.exponent() >= 49 && y.exponent() <= 53);
  const int shift = 63 - y.exponent();
  const std::uint64_t kept = y.significand() >> shift;
  const std::uint64_t dropped = y.significand() << (64 - shift);  // top-aligned
  const std::uint64_t half = std::uint64_t{1} << 63;
  return kept + (dropped > half || (dropped == half && (kept & 1) != 0) ? 1 : 0);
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

  // Stage 6: y = |v| x 10^(15 - q), in [10^14.5, 10^15.8): in range whatever v is, even where
  // the power itself is not.
  const std::int32_t k = 15 - q;
  std::int32_t exponent = q - 15;
  const Extended power = k >= -kPowerTableReach && k <= kPowerTableReach
                             ? TabledPowerOfTen(k).value()
                             : ComputePowerOfTen(k);
  Extended y = MultiplyInRange(magnitude, power);

  // Stage 7: at most one step into [10^15, 10^16].
  if (Above(y, k10To16)) {
    y = DivideInRange(y, TabledPowerOfTen(1));
    ++exponent;
  } else if (Above(k10To15, y)) {
    y = MultiplyInRange(y, kTen);
    --exponent;
  }

  // Stage 8: 16 digits, or 17 when y is or becomes 10^16.
  return {NearestInteger(y), exponent};
}

constexpr int kMaxDigits = 17;
// Runs of digits are moved with copies of this fixed size, so the buffers keep that much slack.
constexpr std::size_t kRun = 20;

constexpr std::uint64_t kHundredMillion = 100'000'000;

// The eight decimal digits of `value` (below 10^8) as byte values 0 to 9, the first digit in the
// lowest byte: split into halves of four digits, then pairs, then digits, each split by a
// multiplication (x * 10486 >> 20 is x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100).
std::uint64_t EightDigits(std::uint64_t value) {
  assert(value < kHundredMillion);
  const std::uint64_t halves = value / 10000 | (value % 10000) << 32;
  const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007FU;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000FU;
  return tens | (pairs - tens * 10) << 8;
}

// Stores digit values as characters, the first one at `out`.
void StoreDigits(std::uint64_t digits, char* out) {
  std::uint64_t chars = digits + 0x3030303030303030U;
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
  std::memcpy(out, &chars, 8);
}

// The DigitString of a value up to 10^16: its digits without leading zeros ("0" for zero), and
// how many zeros end it.
class DigitString {
 public:
  explicit DigitString(std::uint64_t value) {
    assert(value <= 10'000'000'000'000'000U);
    const std::uint64_t first = value / (kHundredMillion * kHundredMillion);
    const std::uint64_t rest = value % (kHundredMillion * kHundredMillion);
    const std::uint64_t high = EightDigits(rest / kHundredMillion);
    const std::uint64_t low = EightDigits(rest % kHundredMillion);
    chars_[0] = static_cast<char>('0' + first);
    StoreDigits(high, &chars_[1]);
    StoreDigits(low, &chars_[9]);
    // In the digit words a zero digit is a zero byte, the first digit the lowest byte.
    if (first != 0) {
      first_ = 0;
    } else if (high != 0) {
      first_ = 1 + std::countr_zero(high) / 8;
    } else {
      first_ = low != 0 ? 9 + std::countr_zero(low) / 8 : kMaxDigits - 1;
    }
    if (low != 0) {
      trailing_zeros_ = std::countl_zero(low) / 8;
    } else {
      trailing_zeros_ = high != 0 ? 8 + std::countl_zero(high) / 8 : size() - 1;
    }
  }

  const char* begin() const { return chars_.data() + first_; }
  int size() const { return kMaxDigits - first_; }
  // The count of digits left when trailing zeros are dropped down to at least `keep` digits.
  int SizeWithoutTrailingZeros(int keep) const {
    return size() - trailing_zeros_ > keep ? size() - trailing_zeros_ : keep;
  }

 private:
  std::array<char, kMaxDigits + kRun> chars_{};
  int first_;
  int trailing_zeros_;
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
    // A fourth digit only for values far outside binary64's range.
    const int width = magnitude >= 1000 ? 4 : 3;
    StoreDigits(EightDigits(magnitude) >> (8 * (8 - width)), &at[2]);
    length += 2 + width;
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
