// A slow reference for the shortest text of a binary32 value, written straight from its
// definition with exact decimal arithmetic on digit strings: the value and the two midpoints to
// its neighbours written out in full, then for 1, 2, ... digits the candidates just below and
// just above the value, kept when they lie between the midpoints.
#pragma once

#include <string>

namespace powconv::testing {

// The ShortestText of a finite `value`, by the definition.
std::string ReferenceShortestText(float value);

}  // namespace powconv::testing
