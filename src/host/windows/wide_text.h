// Windows' wide strings (UTF-16 in wchar_t) as the WTF-8 the rest of the program holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace powconv {

// The WTF-8 of any wide text; never fails.
std::string Wtf8FromWide(std::wstring_view text);

// The wide text of WTF-8 `bytes`; nullopt when they are not WTF-8.
std::optional<std::wstring> WideFromWtf8(std::string_view bytes);

// A wide command line (wmain's `argc` and `argv`) as WTF-8 arguments; never fails.
std::vector<std::string> Wtf8Arguments(int argc, wchar_t** argv);

}  // namespace powconv
