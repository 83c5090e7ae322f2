/*
 * Asks Windows afresh at each lookup, growing a buffer until the value fits, and keeps no copy.
 */
#include "host/windows/process_environment.h"

#include <windows.h>

#include "host/windows/wide_text.h"

namespace powconv {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& variable) const override {
    const std::optional<std::wstring> name = WideFromWtf8(variable);
    if (!name) return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
      // An empty value also gives length 0, so a stale ERROR_ENVVAR_NOT_FOUND would make it look
      // unset.
      SetLastError(ERROR_SUCCESS);
      const DWORD length =
          GetEnvironmentVariableW(name->c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      // Too small, the length asked for holds the terminating null; else the value's length.
      if (length < value.size()) {
        value.resize(length);
        return Wtf8FromWide(value);
      }
      // A value of 64 units returns 65 here; the next call returns 64, below 65, and ends the
      // loop.
      value.resize(length);
    }
  }
};

}  // namespace

const Environment& HostEnvironment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace powconv
