// Host names held as bytes. Windows names its files in UTF-16 that need not be well formed (a
// surrogate may stand alone); inside they are held as WTF-8: UTF-8, with a lone surrogate
// encoded as the three bytes UTF-8 would give its code point, so that every host name
// round-trips and names that are valid UTF-16 are plain UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace powconv {

// The WTF-8 bytes of any UTF-16 text; never fails.
std::string Wtf8FromUtf16(std::u16string_view text);

// The UTF-16 text of WTF-8 `bytes`; nullopt when they are not WTF-8 (malformed or overlong
// UTF-8, a code point above U+10FFFF, or a surrogate pair written as two lone surrogates), so
// that no two byte strings name the same host name.
std::optional<std::u16string> Utf16FromWtf8(std::string_view bytes);

}  // namespace powconv
