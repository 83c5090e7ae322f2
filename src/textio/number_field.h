// The text of a numeric field and how its value is stored into a record field.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/extended.h"

namespace powconv {

// The value of one field's text (0 to 255 bytes): "&H", "&O", "&Q", "&B" and "&" base-prefixed
// 16-bit forms, or a decimal with an optional sign, at most 18 mantissa digits and an exponent
// after E, e, D or d. Never fails: malformed text yields 0 or the value of its valid beginning.
Extended ParseNumber(std::string_view field_text);

// `value` rounded to the nearest integer, ties to even. Outside -32768..32767, or not finite, it
// notes a pending code 6 (CheckArithmetic raises it) and returns -32768. Never throws.
std::int16_t StoreIntegerField(const Extended& value);

// `value` rounded to the nearest binary32, ties to even; tiny magnitudes become denormals or zero
// silently. Above the largest binary32 it notes a pending code 6 and returns the largest finite
// binary32 of the value's sign, so that no infinity ever reaches a table. A NaN notes a pending
// code 5 and returns 0. Never throws.
float StoreSingleField(const Extended& value);

}  // namespace powconv
