/*
 * Translates Windows error numbers into the failure or device failure of a HostStatus, with the
 * system's words as the message. FailWindows tries the two number ranges first, so the switch's
 * named cases concern errors above 31; FailNative converts an NTSTATUS and then goes the same way.
 */
#include "host/windows/windows_failure.h"

#include <windows.h>
#include <winternl.h>

#include "host/windows/error_text.h"

namespace powconv {

namespace {

constexpr unsigned long kLastDosFailure = 18;
constexpr unsigned long kFirstDeviceError = ERROR_WRITE_PROTECT;  // 19: device failure 0
constexpr unsigned long kLastDeviceError = ERROR_GEN_FAILURE;     // 31: device failure 12
constexpr unsigned long kDiskQuotaExceeded = 1295;                // ERROR_DISK_QUOTA_EXCEEDED

}  // namespace

bool IsDiskFullError(unsigned long error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
         error == kDiskQuotaExceeded;
}

void FailWindows(HostStatus& status, unsigned long error, HostCallKind kind) {
  status.message = ErrorText(error);
  if (error >= 1 && error <= kLastDosFailure) {
    status.system_failure = static_cast<unsigned>(error);
    return;
  }
  if (error >= kFirstDeviceError && error <= kLastDeviceError) {
    // ERROR_NOT_READY, 21, becomes device failure 2, and ERROR_CRC, 23, becomes 4.
    status.device_failure = static_cast<std::uint8_t>(error - kFirstDeviceError);
    return;
  }
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_PRIVILEGE_NOT_HELD:
      status.system_failure = kAccessDenied;
      return;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_BAD_NETPATH:
      status.system_failure = kPathNotFound;
      return;
    case ERROR_NOT_SUPPORTED:
      status.system_failure = kFunctionNotSupported;
      return;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_MEDIA_IN_DRIVE:
      status.device_failure = kDeviceNotReady;
      return;
    case ERROR_IO_DEVICE:
      // The error does not tell a read from a write, so the kind of call decides; no other case
      // looks at `kind`.
      status.device_failure = DeviceFailureOfIoError(kind);
      return;
    default:
      status.system_failure = kUnnamedSystemFailure;
      return;
  }
}

void FailNative(HostStatus& status, long nt_status, HostCallKind kind) {
  // A status without a Win32 counterpart comes back as ERROR_MR_MID_NOT_FOUND, 317, and so ends in
  // the default case.
  FailWindows(status, ::RtlNtStatusToDosError(static_cast<NTSTATUS>(nt_status)), kind);
}

}  // namespace powconv
