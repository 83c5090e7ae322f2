/*
 * Records a raised failure in the shared failure state, then picks between the armed trap and the
 * final report. ArmTrap must have run for the trap to be chosen.
 */
#include "dialogue/failure_dispatcher.h"

#include "dialogue/steps.h"
#include "textio/console.h"
#include "textio/number_text.h"

namespace powconv {

namespace {
constexpr std::uint8_t kReportAttribute = 0x07;  // light grey on black
}  // namespace

void ArmTrap(StepNumber target) { ThreadFailureState().trap_target = target; }

StepNumber DispatchFailure(const Failure& failure, Console& console) {
  FailureState& state = ThreadFailureState();
  // Filled in before the choice, since both the trap and the report read these fields.
  state.error_code = failure.code();
  state.error_step = failure.step();
  state.failure_position = ProgramPosition(failure.step());
  // Returning to the title does not clear trap_active here, so a second failure ends the run.
  if (state.trap_active || !state.trap_target) {
    ShowUntrappedFailureReport(console);
    return kEndOfRun;
  }
  state.trap_active = true;
  return *state.trap_target;
}

void ShowUntrappedFailureReport(Console& console) {
  FailureState& state = ThreadFailureState();
  console.SetTextAttribute(kReportAttribute);
  console.NewLine();
  console.WriteText("Error");
  console.WriteText(FormatNumber(Extended::FromUnsigned(state.error_code)).view());
  console.WriteText(" at pgm-ctr:");
  console.WriteText(FormatNumber(Extended::FromUnsigned(state.failure_position)).view());
  state.trap_active = false;
}

}  // namespace powconv
