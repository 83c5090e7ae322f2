#include "host/windows/wide_text.h"

#include "files/wtf8.h"

namespace powconv {

// wchar_t is 16 bits on Windows, so each unit is copied as it is.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::string Wtf8FromWide(std::wstring_view text) {
  return Wtf8FromUtf16(std::u16string(text.begin(), text.end()));
}

std::optional<std::wstring> WideFromWtf8(std::string_view bytes) {
  const std::optional<std::u16string> text = Utf16FromWtf8(bytes);
  if (!text) return std::nullopt;
  return std::wstring(text->begin(), text->end());
}

std::vector<std::string> Wtf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int index = 0; index < argc; ++index) arguments.push_back(Wtf8FromWide(argv[index]));
  return arguments;
}

}  // namespace powconv
