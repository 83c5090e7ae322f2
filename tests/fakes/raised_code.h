// The code an action raises, for tests: 0 when it raises nothing.
#pragma once

#include <utility>

#include "errors/failure.h"

namespace powconv {

template <typename Action>
ErrorCodeValue RaisedCode(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

}  // namespace powconv
