/*
 * Turns error codes into wording and host failure numbers into error codes. CodeMeaning searches
 * pairs of code and text row by row, while the two converters use the failure number itself as an
 * array index and fall back to 51 past the end. The tables are constants, so the lookups share no
 * changing state and need no order of calls.
 */
#include "errors/error_codes.h"

#include <array>

namespace powconv {

namespace {

struct CodeRow {
  ErrorCodeValue code;
  std::string_view meaning;
};

// The search stops at the first row that matches, so a second row with the same code would not be
// reached; the order of the rows is otherwise free.
constexpr std::array kCodeTable{
    CodeRow{kCodeInvalidValue, "a value the operation does not accept"},
    CodeRow{kCodeOverflow, "overflow"},
    CodeRow{kCodeOutOfMemory, "out of memory"},
    CodeRow{kCodeDivisionByZero, "division by zero"},
    CodeRow{kCodeNoRoomForText, "no room for a text"},
    CodeRow{kCodeDeviceTimeout, "device time-out"},
    CodeRow{kCodeOutOfPaper, "out of paper"},
    CodeRow{kCodeUnnamedFailure, "failure without a code of its own"},
    CodeRow{kCodeFileNotAvailable, "file not available"},
    CodeRow{kCodeWrongChannelUse, "wrong use of a channel"},
    CodeRow{kCodeChannelAlreadyOpen, "channel already open"},
    CodeRow{kCodeDeviceIoFailure, "device input/output failure"},
    CodeRow{kCodeDiskFull, "disk full"},
    CodeRow{kCodeInputPastEnd, "input past the end"},
    CodeRow{kCodeBadFileName, "bad file name"},
    CodeRow{kCodeTooManyFiles, "too many files"},
    CodeRow{kCodeDeviceNotAvailable, "device not available"},
    CodeRow{kCodeWriteProtected, "disk write-protected"},
    CodeRow{kCodeDriveNotReady, "drive not ready"},
    CodeRow{kCodeMediaFailure, "media failure"},
    CodeRow{kCodeNotSameDevice, "not the same device"},
    CodeRow{kCodeAccessDenied, "access denied"},
    CodeRow{kCodePathNotFound, "path not found"},
};

// Indexed by operating-system failure number 0 to 18.
constexpr std::array<ErrorCodeValue, 19> kSystemFailureCodes{51, 51, 53, 76, 67, 75, 51, 51, 7, 51,
                                                             51, 51, 51, 51, 51, 53, 75, 74, 53};

// Indexed by device failure number 0 to 15.
constexpr std::array<ErrorCodeValue, 16> kDeviceFailureCodes{70, 57, 71, 51, 72, 51, 72, 72,
                                                             72, 27, 72, 72, 57, 51, 51, 51};

}  // namespace

std::string_view CodeMeaning(ErrorCodeValue code) {
  for (const CodeRow& row : kCodeTable) {
    if (row.code == code) return row.meaning;
  }
  return {};
}

// The number is unsigned, so one comparison covers the whole range: 3 gives 76, 18 gives 53 from
// the last element, and 19 gives 51.
ErrorCodeValue CodeForSystemFailure(unsigned failure_number) {
  return failure_number < kSystemFailureCodes.size() ? kSystemFailureCodes[failure_number]
                                                     : kCodeUnnamedFailure;
}

// Same scheme with its own table: 9 gives 27, and 16 is past the end and gives 51.
ErrorCodeValue CodeForDeviceFailure(unsigned device_failure) {
  return device_failure < kDeviceFailureCodes.size() ? kDeviceFailureCodes[device_failure]
                                                     : kCodeUnnamedFailure;
}

}  // namespace powconv
