// The dialogue's terminal on Windows. For now it is always the one without a screen: keys from
// the bytes of standard input by the script rules, the screen's transcript on standard output,
// as on Linux when standard input is no terminal. The console's own screen is still to come.
#pragma once

#include <memory>

#include "screen/terminal.h"

namespace powconv {

// The transcript terminal on this process's standard input and output (screen/transcript.h):
// flushed before each key read, at every Present and at the end, with a line end at the end when
// the last line has none. A transcript that cannot be written throws ScreenWriteFailed from the
// call that wrote it (never from Restore). A key wait ends with RunStopped on a stop event.
// Width 80, cursor row 0.
std::unique_ptr<Terminal> OpenProcessTerminal();

}  // namespace powconv
