// What the process sets up before either mode runs, in one place.
#pragma once

namespace powconv {

// Readies the process for the dialogue and the command line alike, first thing: messages name
// the console's stop events (ConsoleStopName); a standard stream given no handle is kept taken
// (KeepStandardStreamsTaken); the standard streams carry bytes unchanged (PrepareStandardStreams).
// Never fails.
void PrepareProcess();

}  // namespace powconv
