// The process's standard streams: kept taken, whether they are terminals, and the command
// line's messages through them.
#pragma once

#include "cli/message_stream.h"

namespace powconv {

// Puts /dev/null, opened the wrong way round, in the place of a standard stream that is closed:
// files opened later never take its number (a temporary file written as "standard output"), and
// what is written to a closed standard output still fails. Call once at start.
void KeepStandardStreamsTaken();

// True when standard output is a terminal, where show's output goes through a pager.
bool StandardOutputIsTerminal();

// True when standard error is a terminal, where a progress line may be rewritten in place.
bool StandardErrorIsTerminal();

// True when standard input, output and error are all terminals and error the same one as
// output: the dialogue's own screen.
bool StandardErrorIsTheScreen();

// Standard output and error as the C library's streams, each write flushed at once and checked
// (errno, and strerror's words).
MessageStreams StandardMessageStreams();

}  // namespace powconv
