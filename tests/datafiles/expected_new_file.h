// The bytes every new file begins with, and record lines of the worked examples, written out by
// hand so that tests compare the writer against text and not against itself. Constants, so that
// tests may use them while their own globals are initialised.
#pragma once

#include <string_view>

namespace powconv::expected {

inline constexpr std::string_view kHeaderLines =
    " 60 \r\n"
    " 4.100000078324229E-004 \r\n"
    " 99 \r\n"
    " 99 \r\n"
    " 2.199999988079071E-003 \r\n"
    " 1.700000022538006E-003 \r\n"
    " 1.099999994039536E-003 \r\n"
    " 7.50000006519258E-004 \r\n"
    " 5.600000149570405E-004 \r\n"
    " 99 \r\n";

// Each record line is 87 bytes; its items start at the zones 0, 14, 28, 42, 56, 70 and 84.
// clang-format off
inline constexpr std::string_view kZeroRecordLine =
    " 0             0             0             0             0             0            U\r\n";
inline constexpr std::string_view kFractionRecordLine =
    " 1             2             3             4             12.5          .25          U\r\n";
inline constexpr std::string_view kMixedRecordLine =
    " 12           -3             0             255           0             0            U\r\n";
// clang-format on

}  // namespace powconv::expected
