// What the process sets up before either mode runs, in one place.
#pragma once

namespace powconv {

// Readies the process for the dialogue and the command line alike, first thing: messages name
// signals as this host does (PosixSignalName); a write to a closed pipe or beyond the file-size
// limit fails and is reported instead of killing the process (SIGPIPE and SIGXFSZ ignored); a
// closed standard stream is kept taken (KeepStandardStreamsTaken). Never fails.
void PrepareProcess();

}  // namespace powconv
