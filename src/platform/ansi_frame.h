// How a screen frame looks on an ANSI terminal: the PC text palette as ANSI colours, the code
// page 437 glyphs as UTF-8, and the bytes that redraw a frame at the terminal's top-left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace powconv {

// The UTF-8 text of the PC screen's glyph for `byte` (code page 437): 20h..7Eh as themselves,
// the PC's symbols for 01h..1Fh and 7Fh, the code page's letters, box and maths glyphs for
// 80h..FFh, and a blank for 00h.
std::string_view Cp437Glyph(std::uint8_t byte);

// The SGR sequence for a PC colour byte: foreground 30-37 or, for the light colours 8..15,
// 90-97; background 40-47; the blink bit as blink (SGR 5).
std::string AttributeCodes(std::uint8_t attribute);

// Appends to `out` the bytes that turn a terminal showing `previous` (null: unknown) into
// `frame`: every row that differs, placed by absolute cursor moves from the top-left and only
// the first `visible_rows` of them, then the cursor's place and visibility. Nothing when nothing
// changed. The terminal is expected to have automatic wrapping off.
void EncodeFrame(const ScreenFrame& frame, const ScreenFrame* previous, int visible_rows,
                 std::string& out);

}  // namespace powconv
