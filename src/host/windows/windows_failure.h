// How a Windows call's failure (a GetLastError() value, or an NTSTATUS through
// RtlNtStatusToDosError) becomes the HostStatus that the file service turns into the system's
// codes. Windows kept DOS's numbers: errors 1 to 18 are the DOS failures of the same number, and
// errors 19 to 31 are DOS's device failures 0 to 12 plus 19.
#pragma once

#include <string>

#include "files/file_system.h"

namespace powconv {

// Fills `status` for a call of `kind` that failed with Windows error `error`: its words, and
// the failure number or device failure it stands for. Besides 1 to 31 as DOS numbered them:
// an existing name or a folder not empty 5; a name Windows refuses, a name too long, a folder
// wanted where a file stands and too many links 3; a missing device or medium device
// failure 2; every other error 31, failure without a number of its own.
void FailWindows(HostStatus& status, unsigned long error, HostCallKind kind);

// The same for an NTSTATUS of the native calls.
void FailNative(HostStatus& status, long nt_status, HostCallKind kind);

// Whether the error means a full disk (or quota), which a write reports as a short count.
bool IsDiskFullError(unsigned long error);

}  // namespace powconv
