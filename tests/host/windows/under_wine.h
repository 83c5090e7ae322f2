// Wine stands in for Windows in CI; where it departs from what Windows documents, a test says so.
#pragma once

#include <windows.h>

namespace powconv {

// True when this process runs under Wine.
inline bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace powconv
