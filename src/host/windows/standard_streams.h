// The process's standard streams on Windows: bytes as they are, and which of them is a console.
#pragma once

namespace powconv {

// Takes each standard stream Windows gave no handle (a program started without one) with NUL
// opened the other way, as POSIX does with /dev/null, so that the C library's reads and writes of
// it fail (EBADF) rather than going nowhere without a word. Never fails; call once at start.
void KeepStandardStreamsTaken();

// Puts the C library's standard streams in binary mode, so that they carry the same bytes as on
// Linux (no CR added before a line feed, none taken out of the keys), and lets a console show
// the UTF-8 the program writes (its output code page is UTF-8 until the process ends, then put
// back). Call once at start.
void PrepareStandardStreams();

// True when standard output is a console, where show's output goes through a pager.
bool StandardOutputIsTerminal();

// True when standard error is a console, where a progress line may be rewritten in place.
bool StandardErrorIsTerminal();

// Puts back the console's output code page PrepareStandardStreams found, where it changed it;
// also for a process about to end without exit(). Never fails.
void PutConsoleCodePageBack();

}  // namespace powconv
