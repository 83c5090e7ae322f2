// The process's standard streams on Windows: bytes as they are, and which of them is a console.
#pragma once

namespace powconv {

// Puts the C library's standard streams in binary mode, so that they carry the same bytes as on
// Linux (no CR added before a line feed, none taken out of the keys), and lets a console show
// the UTF-8 the program writes (its output code page is UTF-8 until the process ends, then put
// back). Call once at start.
void PrepareStandardStreams();

// True when standard output is a console, where show's output goes through a pager.
bool StandardOutputIsTerminal();

// True when standard error is a console, where a progress line may be rewritten in place.
bool StandardErrorIsTerminal();

// True when standard input, output and error are all the console: the dialogue's own screen.
bool StandardErrorIsTheScreen();

}  // namespace powconv
