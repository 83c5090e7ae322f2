// The shortest text of a binary32 value, for showing stored values exactly in tables, CSV and
// JSON: the number text of the new files gives 16 digits of the exact binary value, which neither
// fits a narrow column nor tells what was typed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace powconv {

// "-" for a negative value (negative zero too), then the fewest significant digits that read
// back, rounded to nearest with ties to even, as the same binary32 value, and of several such the
// nearest to it; positional from 0.00001 to below 10^9 ("0.00041", "12.5", "-0", "123456790"),
// otherwise one digit before the point and a signed exponent of at least two digits
// ("1e-45", "3.4028235e+38"). At most 16 characters, valid as a JSON number.
struct ShortestText {
  std::array<char, 24> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

// The ShortestText of a finite `value`; a value that is not finite is a caller's error.
ShortestText ShortestSingleText(float value);

}  // namespace powconv
