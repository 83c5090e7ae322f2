// The numbered steps of the program, in program order: the start-up, the dialogue and the error
// trap. A step's number is what the trap reports for a failure in it.
#pragma once

#include <array>
#include <cstdint>

#include "errors/failure.h"

namespace powconv {

inline constexpr StepNumber kFirstStep = 105;
inline constexpr StepNumber kTitleStep = 410;
inline constexpr StepNumber kTrapEntryStep = 65000;
// Not a step: the run ends.
inline constexpr StepNumber kEndOfRun = 0;

inline constexpr std::array<StepNumber, 45> kProgramSteps = {
    105,  110,  120,  130,  140,  150,  410,  411,  412,  413,  414,  415,  416,   417,   1055,
    1057, 1058, 1059, 1060, 1065, 1070, 1075, 1080, 1085, 1090, 1130, 1175, 1177,  1178,  1180,
    1190, 1200, 1205, 1206, 1207, 1208, 1210, 1215, 1220, 1230, 1235, 1236, 65000, 65100, 65200};

// The place of `step` in program order, 1 for step 105; 0 for a number that is no step (a
// failure before the first step). No step holds more than one statement that can fail (an
// output statement or a reading statement counts as one), so the place tells the failing
// statements of the program apart.
std::uint32_t ProgramPosition(StepNumber step);

}  // namespace powconv
