// How a failure travels: the failing operation calls RaiseError, which throws Failure; one place
// (the dialogue's dispatcher, or the batch command line) catches it. Arithmetic failures do not
// throw: they wait in PendingArithmeticCode until CheckArithmetic closes their statement.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "errors/error_codes.h"

namespace powconv {

using StepNumber = std::uint16_t;

// The one exception type of the system: an error code, the step that was running, and for a
// host failure the host's own message (shown by the batch command line, never by the dialogue).
class Failure : public std::exception {
 public:
  Failure(ErrorCodeValue code, StepNumber step, std::string host_message = {})
      : code_(code), step_(step), host_message_(std::move(host_message)) {}

  ErrorCodeValue code() const { return code_; }
  StepNumber step() const { return step_; }
  const std::string& host_message() const { return host_message_; }
  const char* what() const noexcept override { return "powconv failure"; }

 private:
  ErrorCodeValue code_;
  StepNumber step_;
  std::string host_message_;
};

// The failure state of one run. Each thread has its own, so batch conversions on several threads
// never see each other's pending codes.
struct FailureState {
  StepNumber current_step = 0;                 // set by the dialogue as each step begins
  ErrorCodeValue error_code = 0;               // the last code raised
  StepNumber error_step = 0;                   // current_step when it was raised
  std::uint32_t failure_position = 0;          // which operation failed; the dialogue sets it
  ErrorCodeValue pending_arithmetic_code = 0;  // 0: none
  std::optional<std::uint8_t> device_failure_note;
  std::optional<StepNumber> trap_target;
  bool trap_active = false;
};

// This thread's failure state.
FailureState& ThreadFailureState();

// Puts this thread's failure state back to the start of a run.
void ResetFailures();

// Sets current_step; the step reported by any failure raised from now on.
void SetCurrentStep(StepNumber step);

// Records `code` (or, when an arithmetic failure of the same statement is pending, that one
// instead, which it clears) as ErrorCode with ErrorStep = CurrentStep, and throws Failure.
[[noreturn]] void RaiseError(ErrorCodeValue code, std::string host_message = {});

// The three failures the arithmetic unit signals.
enum class ArithmeticFault : std::uint8_t { kNone, kInvalidOperation, kDivisionByZero, kOverflow };

// What the faulting operation was doing; it decides the code of an invalid operation.
enum class ArithmeticOperation : std::uint8_t { kIntegerStore, kDivision, kOther };

// The code an arithmetic fault gives: invalid 6 (integer store), 11 (division) or 5 (other);
// division by zero 11; overflow 6; kNone 0.
ErrorCodeValue CodeForArithmeticFault(ArithmeticFault fault, ArithmeticOperation operation);

// Notes an arithmetic fault as pending unless one is pending already: the first fault of a
// statement is the one reported. Never throws.
void NoteArithmeticFault(ArithmeticFault fault, ArithmeticOperation operation);

// Closes a statement that used the arithmetic unit: raises the pending code, if any.
void CheckArithmetic();

}  // namespace powconv
