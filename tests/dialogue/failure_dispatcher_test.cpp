/*
 * Raises failures with RaiseError, catches them and passes them to DispatchFailure, then checks
 * the returned step, the thread's failure state and the report on the console. That state is
 * reached through free functions and not through the fixture, so the constructor resets it before
 * a test begins.
 */
#include "dialogue/failure_dispatcher.h"

#include <gtest/gtest.h>

#include "dialogue/steps.h"
#include "fakes/scripted_terminal.h"
#include "textio/console.h"

namespace powconv {
namespace {

class FailureDispatcherTest : public ::testing::Test {
 protected:
  FailureDispatcherTest() { ResetFailures(); }

  // Raises `code` at `step` and dispatches it.
  StepNumber Dispatch(ErrorCodeValue code, StepNumber step) {
    // The error_step checked later is the step set here, so this must come before the raise.
    SetCurrentStep(step);
    try {
      RaiseError(code);
    } catch (const Failure& failure) {
      return DispatchFailure(failure, console);
    }
    return kEndOfRun;
  }

  std::string Row(int row) const {
    std::string text = console.RowText(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  ScriptedTerminal terminal;
  Console console{terminal};
};

TEST_F(FailureDispatcherTest, OnlyTheFirstArmedFailureGoesToTheTrap) {
  ArmTrap(kTrapEntryStep);
  console.SetTextAttribute(0x1f);
  EXPECT_EQ(Dispatch(62, 1085), kTrapEntryStep);
  EXPECT_TRUE(ThreadFailureState().trap_active);
  EXPECT_EQ(ThreadFailureState().error_code, 62);
  EXPECT_EQ(ThreadFailureState().error_step, 1085);
  EXPECT_EQ(Row(1), "");  // nothing written for the trap
  // The trap is still active from the 62 above, so this 14 is reported on screen and ends the run.
  EXPECT_EQ(Dispatch(14, 65200), kEndOfRun);
  EXPECT_EQ(Row(1), "Error 14  at pgm-ctr: 45");
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_FALSE(ThreadFailureState().trap_active);
}

TEST_F(FailureDispatcherTest, AFailureBeforeTheTrapIsArmedIsReportedAtOnce) {
  EXPECT_EQ(Dispatch(7, 0), kEndOfRun);
  EXPECT_EQ(Row(1), "Error 7  at pgm-ctr: 0");
}

TEST_F(FailureDispatcherTest, APendingArithmeticCodeIsReportedInsteadAndCleared) {
  ArmTrap(kTrapEntryStep);
  // The overflow waits as pending code 6 and takes the place of the 62 raised next.
  NoteArithmeticFault(ArithmeticFault::kOverflow, ArithmeticOperation::kIntegerStore);
  EXPECT_EQ(Dispatch(62, 1085), kTrapEntryStep);
  EXPECT_EQ(ThreadFailureState().error_code, 6);
  EXPECT_EQ(ThreadFailureState().pending_arithmetic_code, 0);
}

}  // namespace
}  // namespace powconv
