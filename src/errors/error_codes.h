// The system's numeric error codes, their meanings, and the two tables that turn host failure
// numbers into codes. Codes carry no message text inside the dialogue; the meanings serve the
// batch command line's messages.
#pragma once

#include <cstdint>
#include <string_view>

namespace powconv {

using ErrorCodeValue = std::uint16_t;

inline constexpr ErrorCodeValue kCodeInvalidValue = 5;
inline constexpr ErrorCodeValue kCodeOverflow = 6;
inline constexpr ErrorCodeValue kCodeOutOfMemory = 7;
inline constexpr ErrorCodeValue kCodeDivisionByZero = 11;
inline constexpr ErrorCodeValue kCodeNoRoomForText = 14;
inline constexpr ErrorCodeValue kCodeDeviceTimeout = 24;
inline constexpr ErrorCodeValue kCodeOutOfPaper = 27;
inline constexpr ErrorCodeValue kCodeUnnamedFailure = 51;
inline constexpr ErrorCodeValue kCodeFileNotAvailable = 53;
inline constexpr ErrorCodeValue kCodeWrongChannelUse = 54;
inline constexpr ErrorCodeValue kCodeChannelAlreadyOpen = 55;
inline constexpr ErrorCodeValue kCodeDeviceIoFailure = 57;
inline constexpr ErrorCodeValue kCodeDiskFull = 61;
inline constexpr ErrorCodeValue kCodeInputPastEnd = 62;
inline constexpr ErrorCodeValue kCodeBadFileName = 64;
inline constexpr ErrorCodeValue kCodeTooManyFiles = 67;
inline constexpr ErrorCodeValue kCodeDeviceNotAvailable = 68;
inline constexpr ErrorCodeValue kCodeWriteProtected = 70;
inline constexpr ErrorCodeValue kCodeDriveNotReady = 71;
inline constexpr ErrorCodeValue kCodeMediaFailure = 72;
inline constexpr ErrorCodeValue kCodeNotSameDevice = 74;
inline constexpr ErrorCodeValue kCodeAccessDenied = 75;
inline constexpr ErrorCodeValue kCodePathNotFound = 76;

// What `code` stands for, e.g. "input past the end" for 62; empty for a code the system never
// raises.
std::string_view CodeMeaning(ErrorCodeValue code);

// The code for an operating-system failure number (2 file not found, 3 path not found, ...);
// every number above 18 gives 51.
ErrorCodeValue CodeForSystemFailure(unsigned failure_number);

// The code for a device failure number 0 to 15 (0 write-protected, 2 drive not ready, ...);
// numbers above 15 give 51.
ErrorCodeValue CodeForDeviceFailure(unsigned device_failure);

}  // namespace powconv
