// Slow references for the number text and the field parser, written straight from their
// algorithms with strings and the general arithmetic instead of fixed buffers, prepared divisors
// and word tricks. The sweeps and the fuzz targets compare the fast code with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/extended.h"

namespace powconv::testing {

// The NumberText of a finite value.
std::string ReferenceNumberText(const Extended& value);

// D x 10^T for the decimal digits D (at most 18 of them, so exact) with their sign and
// T = exponent - digits_after_point: 0 outside -306..306 and for D = 0.
Extended ReferenceDecimalValue(bool negative, std::uint64_t digits, int digits_after_point,
                               int exponent);

// The value of a field text, base-prefixed or decimal.
Extended ReferenceParseNumber(std::string_view text);

}  // namespace powconv::testing
