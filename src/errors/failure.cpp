/*
 * Keeps one failure state per thread and turns a code into a thrown Failure. Arithmetic faults
 * take a delayed path: NoteArithmeticFault stores the code of the first, and the next
 * CheckArithmetic or RaiseError on that thread raises and clears it. The step in a Failure is the
 * one SetCurrentStep stored last, so it must be set before the work it covers.
 */
#include "errors/failure.h"

namespace powconv {

namespace {
thread_local FailureState failure_state;
}  // namespace

FailureState& ThreadFailureState() { return failure_state; }

void ResetFailures() { failure_state = FailureState{}; }

void SetCurrentStep(StepNumber step) { failure_state.current_step = step; }

void RaiseError(ErrorCodeValue code, std::string host_message) {
  // The host message is dropped along with the caller's code, since it describes the other
  // failure. Without the reset to 0 the next CheckArithmetic would raise the same fault again.
  if (failure_state.pending_arithmetic_code != 0) {
    code = failure_state.pending_arithmetic_code;
    failure_state.pending_arithmetic_code = 0;
    host_message.clear();
  }
  failure_state.error_code = code;
  failure_state.error_step = failure_state.current_step;
  throw Failure(code, failure_state.current_step, std::move(host_message));
}

ErrorCodeValue CodeForArithmeticFault(ArithmeticFault fault, ArithmeticOperation operation) {
  switch (fault) {
    case ArithmeticFault::kNone:
      return 0;
    case ArithmeticFault::kInvalidOperation:
      if (operation == ArithmeticOperation::kIntegerStore) return kCodeOverflow;
      if (operation == ArithmeticOperation::kDivision) return kCodeDivisionByZero;
      return kCodeInvalidValue;
    case ArithmeticFault::kDivisionByZero:
      return kCodeDivisionByZero;
    case ArithmeticFault::kOverflow:
      return kCodeOverflow;
  }
  return kCodeUnnamedFailure;
}

void NoteArithmeticFault(ArithmeticFault fault, ArithmeticOperation operation) {
  // A kNone fault stores 0, which still means nothing is pending.
  if (failure_state.pending_arithmetic_code == 0) {
    failure_state.pending_arithmetic_code = CodeForArithmeticFault(fault, operation);
  }
}

namespace {
// Out of line, so that the check, made after every statement, keeps no message string of its own.
[[noreturn, gnu::noinline]] void RaisePendingCode() {
  RaiseError(failure_state.pending_arithmetic_code);
}
}  // namespace

void CheckArithmetic() {
  if (failure_state.pending_arithmetic_code != 0) RaisePendingCode();
}

}  // namespace powconv
