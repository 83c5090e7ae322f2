/*
 * Finds a step's place by a linear search of kProgramSteps and counts it from one.
 */
#include "dialogue/steps.h"

#include <algorithm>

namespace powconv {

std::uint32_t ProgramPosition(StepNumber step) {
  const auto found = std::ranges::find(kProgramSteps, step);
  if (found == kProgramSteps.end()) return 0;
  return static_cast<std::uint32_t>(found - kProgramSteps.begin()) + 1;
}

}  // namespace powconv
