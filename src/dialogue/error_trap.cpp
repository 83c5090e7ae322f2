/*
 * Reports a trapped failure in steps and then leads back to the title step. Code 53 is finished
 * within step 65000, while other codes pass through 65100 and 65200, and all of them read the
 * failure state that DispatchFailure filled beforehand.
 */
#include "dialogue/error_trap.h"

#include "dialogue/steps.h"
#include "textio/console.h"

namespace powconv {

namespace {
constexpr StepNumber kGeneralReportStep = 65100;
constexpr StepNumber kReportNumbersStep = 65200;
}  // namespace

bool ErrorTrap::Holds(StepNumber step) {
  return step == kTrapEntryStep || step == kGeneralReportStep || step == kReportNumbersStep;
}

StepNumber ErrorTrap::RunStep(StepNumber step) {
  SetCurrentStep(step);
  const FailureState& state = ThreadFailureState();
  switch (step) {
    case kTrapEntryStep:
      if (state.error_code != kCodeFileNotAvailable) return kGeneralReportStep;
      PrintString(screen_, "HANDLER CAUGHT ERROR; 'SPECIFIED FILE NOT AVAILABLE'");
      screen_.PrintLineEnd();
      return kTitleStep;
    case kGeneralReportStep:
      // No line end is printed here, because step 65200 continues the report with the code and the
      // failing step.
      PrintString(screen_, "HANDLER CAUGHT GENERAL RUNTIME ERROR");
      return kReportNumbersStep;
    case kReportNumbersStep:
      PrintNumber(screen_, Extended::FromUnsigned(state.error_code));
      screen_.PrintComma();
      PrintString(screen_, "AT LINE");
      PrintNumber(screen_, Extended::FromUnsigned(state.error_step));
      screen_.PrintLineEnd();
      PrintString(screen_, "HIT ENTER TO CONTINUE");
      screen_.PrintLineEnd();
      console_.KeyboardInput("");
      pause_reply_ = console_.TakeField();
      return kTitleStep;
  }
  return kTitleStep;
}

}  // namespace powconv
