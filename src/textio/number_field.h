// The text of a numeric field and how its value is stored into a record field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/extended.h"

namespace powconv {

// The value of one field's text (0 to 255 bytes): "&H", "&O", "&Q", "&B" and "&" base-prefixed
// 16-bit forms, or a decimal with an optional sign, at most 18 mantissa digits and an exponent
// after E, e, D or d. Never fails: malformed text yields 0 or the value of its valid beginning.
Extended ParseNumber(std::string_view field_text);

// ParseNumber's value of a field's text, and IsPlainNumber's judgement of it, from one reading.
struct ParsedField {
  Extended value;
  bool plain = false;
};
ParsedField ParseField(std::string_view field_text);

// How many bytes after a field's text ParseFieldBeforeSlack may read.
inline constexpr std::size_t kFieldTextSlack = 8;

// ParseField of a text that the reading leaves with kFieldTextSlack readable bytes after it, in
// the same allocation, of any value (read, never judged): a short text is then loaded as one
// word, without a branch on its length. The reader asserts that the bytes are there.
ParsedField ParseFieldBeforeSlack(std::string_view field_text);

// True when `field_text` is a plain number, which reads as exactly what it says: an optional
// sign, digits with at most one point and at least one digit, at most 18 digits in all, then
// optionally E, e, D or d, an optional sign and digits, with an exponent value of at most 324 and
// a scale (the exponent less the digits after the point) within -306..306; or "&" with H, O, Q,
// B (any case) or directly an octal digit, at least one digit of that base and nothing else, with
// a value up to 65535. Every other text, the empty one too, reads as 0 or as its valid beginning.
bool IsPlainNumber(std::string_view field_text);

namespace number_field_detail {
// StoreIntegerField of a value that is no whole number below 2^15.
std::int16_t StoreOtherIntegerField(const Extended& value);
// StoreSingleField of a value that is not finite or rounds above the largest binary32.
float StoreOtherSingleField(const Extended& value);
}  // namespace number_field_detail

// `value` rounded to the nearest integer, ties to even. Outside -32768..32767, or not finite, it
// notes a pending code 6 (CheckArithmetic raises it) and returns -32768. Never throws. Inline, so
// that the reading of a field does without a call for a whole number.
inline std::int16_t StoreIntegerField(const Extended& value) {
  // Whole numbers below 2^15, what integer fields mostly hold, need no rounding.
  if (const std::int32_t e = value.exponent();
      value.kind() == Extended::Kind::kFinite && e >= 0 && e <= 14 &&
      (value.significand() << (e + 1)) == 0) {
    const auto magnitude = static_cast<std::int32_t>(value.significand() >> (63 - e));
    return static_cast<std::int16_t>(value.IsNegative() ? -magnitude : magnitude);
  }
  return number_field_detail::StoreOtherIntegerField(value);
}

// `value` rounded to the nearest binary32, ties to even; tiny magnitudes become denormals or zero
// silently. Above the largest binary32 it notes a pending code 6 and returns the largest finite
// binary32 of the value's sign, so that no infinity ever reaches a table. A NaN notes a pending
// code 5 and returns 0. Never throws. Inline, as StoreIntegerField.
inline float StoreSingleField(const Extended& value) {
  const WithFault<float> single = RoundToSingle(value);
  if (value.IsFinite() && single.fault != ArithmeticFault::kOverflow) return single.value;
  return number_field_detail::StoreOtherSingleField(value);
}

}  // namespace powconv
