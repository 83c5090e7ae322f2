/*
 * Turns a filled HostStatus into an error code and raises it; a status without a failure returns
 * early and leaves the thread's failure state untouched.
 */
#include "errors/file_service.h"

namespace powconv {

ErrorCodeValue CodeForHostStatus(const HostStatus& status) {
  if (status.device_failure) return CodeForDeviceFailure(*status.device_failure);
  if (status.system_failure) return CodeForSystemFailure(*status.system_failure);
  return 0;
}

void RaiseIfHostFailed(const HostStatus& status) {
  if (!status.failed()) return;
  ThreadFailureState().device_failure_note = status.device_failure;
  RaiseError(CodeForHostStatus(status), status.message);
}

}  // namespace powconv
