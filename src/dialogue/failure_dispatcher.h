// Where a raised failure goes: the first one after the trap is armed to the error trap, every
// later one (and one before the trap is armed) to the untrapped-failure report, which ends the
// run.
#pragma once

#include "errors/failure.h"

namespace powconv {

class Console;

// Sets TrapTarget: the step the first failure continues at. Nothing disarms it.
void ArmTrap(StepNumber target);

// Records `failure` in the failure state (ErrorCode, ErrorStep, and FailurePosition from
// ProgramPosition of the failing step). Returns the step to continue at: TrapTarget, with
// TrapActive set, when the trap is armed and not yet engaged; otherwise shows the untrapped-
// failure report on `console` and returns kEndOfRun.
StepNumber DispatchFailure(const Failure& failure, Console& console);

// The untrapped-failure report: TextAttribute 07h, NewLine, then "Error", the NumberText of
// ErrorCode, " at pgm-ctr:" and the NumberText of FailurePosition, with no line end; clears
// TrapActive.
void ShowUntrappedFailureReport(Console& console);

}  // namespace powconv
