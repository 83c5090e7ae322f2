// Every host call for files and directories runs through CallFileService, which turns the host's
// refusal or device failure into an error code and raises it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "errors/failure.h"

namespace powconv {

// What one host file or directory call reports besides its result. The host layer fills it.
struct HostStatus {
  std::optional<unsigned> system_failure;      // the call was refused: an OS failure number
  std::optional<std::uint8_t> device_failure;  // a device failed during the call (0 to 15)
  std::string message;                         // the host's own words, for the command line

  bool failed() const { return system_failure.has_value() || device_failure.has_value(); }
};

// The code for a host status, 0 when the call succeeded. A device failure wins over the failure
// number the call returned.
ErrorCodeValue CodeForHostStatus(const HostStatus& status);

// Notes the status's device failure in DeviceFailureNote and raises its code, if any.
void RaiseIfHostFailed(const HostStatus& status);

// Runs `call(HostStatus&)` once and returns its result, or raises the code of its failure.
template <typename Call>
decltype(auto) CallFileService(Call&& call) {
  ThreadFailureState().device_failure_note.reset();
  HostStatus status;
  if constexpr (std::is_void_v<std::invoke_result_t<Call, HostStatus&>>) {
    std::forward<Call>(call)(status);
    RaiseIfHostFailed(status);
  } else {
    auto result = std::forward<Call>(call)(status);
    RaiseIfHostFailed(status);
    return result;
  }
}

}  // namespace powconv
