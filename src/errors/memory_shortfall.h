// The one way to meet a shortfall of memory (std::bad_alloc): where it happens, it becomes a
// code raised as every failure is, or the place goes on without what it could not make.
#pragma once

#include <new>
#include <utility>

#include "errors/failure.h"

namespace powconv {

// Runs `action` and gives its result; where memory runs short in it, raises `code` instead: 7
// (out of memory) by the program's rule, 14 (no room for a text) for a channel record.
template <typename Action>
decltype(auto) RaiseOnShortfall(ErrorCodeValue code, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (const std::bad_alloc&) {
    RaiseError(code);
  }
}

// Runs `action` and gives its result; where memory runs short in it, gives what `instead` gives:
// a way on without what could not be made, which must ask for no memory itself.
template <typename Action, typename Instead>
decltype(auto) OnShortfall(Action&& action, Instead&& instead) {
  try {
    return std::forward<Action>(action)();
  } catch (const std::bad_alloc&) {
    return std::forward<Instead>(instead)();
  }
}

}  // namespace powconv
