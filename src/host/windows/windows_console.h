// The Windows console as a console of cells (screen/cell_console.h).
#pragma once

#include <memory>

#include "screen/cell_console.h"

namespace powconv {

// The console of this process when standard input and standard output are both console
// handles; null otherwise. Taking it makes a screen buffer of the window's size its active one,
// holding what the window showed, and sets the input to single key events with the window's
// size changes (Ctrl+C and Ctrl+Break stay the console's stop events); giving it back makes the
// screen buffer found active again and puts back the input and output modes, the colours, the
// cursor's place, size and visibility and both code pages. A key wait looks at the stop flag
// every 50 ms; an input handle that fails ends the keys.
std::unique_ptr<CellConsole> OpenWindowsConsole();

}  // namespace powconv
