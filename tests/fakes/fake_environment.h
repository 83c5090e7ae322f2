// An environment of fixed variables, for tests of the name mapping.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "files/host_names.h"

namespace powconv {

class FakeEnvironment final : public Environment {
 public:
  void Set(const std::string& variable, std::string value) { values_[variable] = std::move(value); }

  std::optional<std::string> Get(const std::string& variable) const override {
    const auto found = values_.find(variable);
    return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace powconv
