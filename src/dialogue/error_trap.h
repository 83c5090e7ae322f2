// The program's own answer to the first failure of a run: a file that is not available (code 53)
// gets a sentence of its own and no pause; every other code is shown with the failing step, and
// the trap waits for Enter. Either way the dialogue starts again at the title screen.
#pragma once

#include <string>

#include "errors/failure.h"

namespace powconv {

class Console;
class PrintTarget;

class ErrorTrap {
 public:
  // A trap writing through `screen` (the print operations on `console`) and asking on `console`.
  ErrorTrap(Console& console, PrintTarget& screen) : console_(console), screen_(screen) {}

  // True for the trap's steps 65000, 65100 and 65200.
  static bool Holds(StepNumber step);

  // Runs trap step `step` with ErrorCode and ErrorStep of the failure state and returns the
  // next: 65100 or 65200, or the title step 410. The pause of step 65200 raises 14 when there is
  // no room for the typed text.
  StepNumber RunStep(StepNumber step);

 private:
  Console& console_;
  PrintTarget& screen_;
  std::string pause_reply_;  // taken at the pause and never looked at
};

}  // namespace powconv
