/*
 * Checks how failures become error codes: the tables that map host failure numbers, device failure
 * numbers and arithmetic faults, and the path on which a code is raised as a Failure and recorded
 * for the thread. Tests that touch the thread's state use a fixture that resets it first, while
 * the pure table tests need none. A helper turns a raised Failure into a plain number for
 * comparison.
 */
#include "errors/failure.h"

#include <gtest/gtest.h>

#include "errors/error_codes.h"
#include "errors/file_service.h"

namespace powconv {
namespace {

class FailureTest : public ::testing::Test {
 protected:
  // The state behind ThreadFailureState outlives a test, so an arithmetic code left pending by one
  // test would replace the code raised in the next.
  void SetUp() override { ResetFailures(); }
};

// Zero means that nothing was raised. Only Failure is caught, so another exception escapes and
// fails the test. The plain function pointer admits only lambdas without captures.
ErrorCodeValue CodeRaisedBy(void (*action)()) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

TEST(ErrorCodesTest, SystemFailureTable) {
  // The index is the failure number: entry 2 gives 53, entry 3 gives 76 and entry 8 gives 7.
  const ErrorCodeValue expected[] = {51, 51, 53, 76, 67, 75, 51, 51, 7,  51,
                                     51, 51, 51, 51, 51, 53, 75, 74, 53, 51};
  for (unsigned number = 0; number < std::size(expected); ++number) {
    EXPECT_EQ(CodeForSystemFailure(number), expected[number]) << "failure number " << number;
  }
  EXPECT_EQ(CodeForSystemFailure(32), 51);  // a sharing conflict
}

TEST(ErrorCodesTest, DeviceFailureTable) {
  const ErrorCodeValue expected[] = {70, 57, 71, 51, 72, 51, 72, 72,
                                     72, 27, 72, 72, 57, 51, 51, 51};
  for (unsigned number = 0; number < std::size(expected); ++number) {
    EXPECT_EQ(CodeForDeviceFailure(number), expected[number]) << "device failure " << number;
  }
}

TEST(ErrorCodesTest, EveryRaisedCodeHasAMeaning) {
  for (ErrorCodeValue code :
       {5, 6, 7, 11, 14, 24, 27, 51, 53, 54, 55, 57, 61, 62, 64, 67, 68, 70, 71, 72, 74, 75, 76}) {
    EXPECT_FALSE(CodeMeaning(code).empty()) << code;
  }
  EXPECT_EQ(CodeMeaning(62), "input past the end");
  EXPECT_TRUE(CodeMeaning(99).empty());
}

TEST_F(FailureTest, RaiseErrorRecordsCodeAndStep) {
  SetCurrentStep(1080);
  try {
    RaiseError(53);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), 53);
    EXPECT_EQ(failure.step(), 1080);
  }
  EXPECT_EQ(ThreadFailureState().error_code, 53);
  EXPECT_EQ(ThreadFailureState().error_step, 1080);
}

TEST_F(FailureTest, PendingArithmeticCodeWinsOverALaterFailureOfTheStatement) {
  // The overflow leaves 6 pending and the later division by zero does not displace it. Raising 62
  // therefore gives 6 and uses the pending code up, so the second raise gives 62.
  NoteArithmeticFault(ArithmeticFault::kOverflow, ArithmeticOperation::kIntegerStore);
  NoteArithmeticFault(ArithmeticFault::kDivisionByZero, ArithmeticOperation::kDivision);
  EXPECT_EQ(CodeRaisedBy([] { RaiseError(62); }), 6);
  EXPECT_EQ(ThreadFailureState().pending_arithmetic_code, 0);
  EXPECT_EQ(CodeRaisedBy([] { RaiseError(62); }), 62);
}

TEST_F(FailureTest, CheckArithmeticRaisesOnlyWhatIsPending) {
  EXPECT_EQ(CodeRaisedBy(CheckArithmetic), 0);
  NoteArithmeticFault(ArithmeticFault::kDivisionByZero, ArithmeticOperation::kOther);
  EXPECT_EQ(CodeRaisedBy(CheckArithmetic), 11);
  EXPECT_EQ(CodeRaisedBy(CheckArithmetic), 0);
}

TEST(ArithmeticFaultTest, CodesByKindAndOperation) {
  struct Row {
    ArithmeticFault fault;
    ArithmeticOperation operation;
    ErrorCodeValue code;
  };
  // Only the invalid operation is tried with several operations, as its code depends on them: 6,
  // 11 or 5.
  const Row rows[] = {
      {ArithmeticFault::kInvalidOperation, ArithmeticOperation::kIntegerStore, 6},
      {ArithmeticFault::kInvalidOperation, ArithmeticOperation::kDivision, 11},
      {ArithmeticFault::kInvalidOperation, ArithmeticOperation::kOther, 5},
      {ArithmeticFault::kDivisionByZero, ArithmeticOperation::kOther, 11},
      {ArithmeticFault::kOverflow, ArithmeticOperation::kOther, 6},
      {ArithmeticFault::kNone, ArithmeticOperation::kOther, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CodeForArithmeticFault(row.fault, row.operation), row.code);
  }
}

TEST_F(FailureTest, CallFileServiceMapsHostFailures) {
  struct Row {
    std::optional<unsigned> system_failure;
    // Optional because 0 is a real device failure, which gives code 70, and must differ from no
    // failure.
    std::optional<std::uint8_t> device_failure;
    ErrorCodeValue code;
  };
  const Row rows[] = {
      {2, std::nullopt, 53},
      {3, std::nullopt, 76},
      {5, std::nullopt, 75},
      {32, std::nullopt, 51},
      {2, 2, 71},             // a drive not ready wins over the failure number
      {std::nullopt, 0, 70},  // a device failure fails even a completed call
  };
  for (const Row& row : rows) {
    ErrorCodeValue raised = 0;
    try {
      CallFileService([&](HostStatus& status) {
        status.system_failure = row.system_failure;
        status.device_failure = row.device_failure;
        status.message = "host words";
      });
    } catch (const Failure& failure) {
      raised = failure.code();
      EXPECT_EQ(failure.host_message(), "host words");
    }
    EXPECT_EQ(raised, row.code);
    // The note keeps the raw device number, not the code made from it, and is empty when only a
    // system failure was set.
    EXPECT_EQ(ThreadFailureState().device_failure_note, row.device_failure);
  }
  // Without a failure in the status, the callable's own result comes back unchanged.
  EXPECT_EQ(CallFileService([](HostStatus&) { return 7; }), 7);
}

}  // namespace
}  // namespace powconv
