// Windows' wide strings (UTF-16 in wchar_t) as the WTF-8 the rest of the program holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace powconv {

// The WTF-8 of any wide text; never fails.
std::string Wtf8FromWide(std::wstring_view text);

// The wide text of WTF-8 `bytes`; nullopt when they are not WTF-8.
std::optional<std::wstring> WideFromWtf8(std::string_view bytes);

}  // namespace powconv
