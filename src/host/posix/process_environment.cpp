/*
 * Answers variable lookups from the process environment through one stateless object.
 */
#include "host/posix/process_environment.h"

#include <cstdlib>

namespace powconv {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& variable) const override {
    const char* value = std::getenv(variable.c_str());
    // A variable set to nothing gives an empty string; only an unset one gives nullopt.
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }
};

}  // namespace

const Environment& HostEnvironment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace powconv
