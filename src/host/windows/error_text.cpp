#include "host/windows/error_text.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "host/windows/wide_text.h"

namespace powconv {

std::string ErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // English where the system has it, so that messages read the same on every machine.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "Windows error " + std::to_string(error);
  std::wstring_view words(text, length);
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
    words.remove_suffix(1);
  }
  std::string result = Wtf8FromWide(words);
  LocalFree(text);
  return result;
}

}  // namespace powconv
